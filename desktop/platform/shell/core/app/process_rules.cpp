/*
 * Holds rules for runtime folders, run records, waiting for helpers and the private bus's
 * configuration. The functions decide on facts passed in and touch no files themselves; the one
 * check that needs outside work is the write_fault callback. HelperWait alone keeps state between
 * calls.
 */
#include "app/process_rules.hpp"

#include <charconv>

#include "shell/text.hpp"

namespace shell {

bool fits_sockets(std::string_view dir) {
  // The 1 taken off is the literal's terminating null, leaving 28 characters: a folder of 15 needs
  // a limit above 43.
  constexpr std::size_t kDeepest = sizeof "/webkitgtk/a11y-proxy-XXXXXX" - 1;
  return dir.size() + kDeepest < kSocketPathLimit;
}

std::optional<std::string> runtime_dir_fault(
    const char* path, const std::optional<FolderFacts>& facts, const std::string& lookup_error,
    unsigned user, const std::function<std::optional<std::string>()>& write_fault) {
  // The order matters: path is tested before it is quoted, facts before they are read, and
  // write_fault is called only once everything else has passed.
  if (!path || !*path) return "is not set";
  const std::string quoted = std::string("(") + path + ")";
  if (path[0] != '/') return quoted + " is not an absolute path";
  if (!facts) return quoted + " cannot be used: " + lookup_error;
  if (!facts->directory) return quoted + " is not a directory";
  if (facts->owner != user) return quoted + " belongs to another user";
  // Any group or other bit is refused: 0700 passes, 0750 does not.
  if (facts->mode & 077) return quoted + " is open to other users";
  if (!fits_sockets(path)) return quoted + " is too long a path for the sockets made in it";
  if (auto fault = write_fault()) return quoted + ": " + *fault;
  return std::nullopt;
}

std::optional<std::string> private_base_fault(const FolderFacts& facts, unsigned user) {
  if (!facts.directory) return "not a directory";
  if (facts.owner != user) return "it belongs to another user";
  // Only write bits count here, so 0755 passes and 0775 does not.
  if (facts.mode & 022) return "other users can write in it";
  return std::nullopt;
}

std::string run_record_text(long pid) { return std::to_string(pid) + "\n"; }

std::optional<long> parse_run_record(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value <= 0 || end == text.data()) return std::nullopt;
  // The line break proves the number complete: "42" cut from "4242\n" is refused instead of naming
  // another process. Text after the break is ignored.
  if (end == text.data() + text.size() || *end != '\n') return std::nullopt;
  return value;
}

// An unknown state is no proof of an end, so it gives false.
bool run_ended(std::optional<char> state) { return state && (*state == 'Z' || *state == 'X'); }

// Meant to be called repeatedly, with now_us from the clock that start_ came from. The first call
// that finds the network process gone sets saved_at_, and its return does not clear it. Waiting
// stops when the helpers are gone, at kLimitUs after start_, or at kAfterSavedUs after saved_at_,
// whichever comes first.
bool HelperWait::keep_waiting(long long now_us, bool helpers_running, bool network_running) {
  if (!helpers_running || now_us - start_ >= kLimitUs) return false;
  if (!saved_at_ && !network_running) saved_at_ = now_us;
  return !(saved_at_ && now_us - *saved_at_ >= kAfterSavedUs);
}

}  // namespace shell

namespace shell {

namespace {

// A value of a D-Bus address: bytes outside the optionally escaped set go
// as %XX.
std::string address_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes above 127 do not give a negative index into kHex. A colon, 0x3a,
  // becomes "%3a".
  for (unsigned char c : text) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}


}  // namespace

std::string private_bus_config(const std::optional<std::string>& path) {
  const std::string listen = path ? "unix:path=" + address_value(*path) : "unix:tmpdir=/tmp";
  // Two escapes apply in turn: address_value keeps a comma or semicolon in the path from splitting
  // the address, and markup_escape fits the finished address into the XML.
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + markup_escape(listen) +
         R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace shell
