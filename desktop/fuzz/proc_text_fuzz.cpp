// The readers of the kernel's process tables, which decide what a run ends
// and removes. Input: any text, read as /proc/<pid>/stat, as /proc/net/unix
// as a leftover's name and as a run's record; and, cut at its first NUL bytes, the parts of a
// line that must read back as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/proc_text.hpp"
#include "app/process_rules.hpp"
#include "fuzz_check.hpp"

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The part of `input` up to its n-th NUL byte (from 0), and what follows.
std::string_view part(std::string_view input, int n) {
  for (; n > 0; --n) {
    const auto at = input.find('\0');
    if (at == input.npos) return {};
    input.remove_prefix(at + 1);
  }
  return input.substr(0, input.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto stat = shell::parse_proc_stat(input)) {
    FUZZ_CHECK(stat->pid > 0);
    FUZZ_CHECK(stat->parent >= 0);
    FUZZ_CHECK(input.find(std::string(" (") + stat->name + ")") != input.npos);
  }
  for (const auto& [inode, path] : shell::parse_unix_sockets(input)) {
    FUZZ_CHECK(all_digits(inode));
    FUZZ_CHECK(!path.empty() && path.find('\n') == path.npos);
    FUZZ_CHECK(path.front() != ' ' && path.front() != '\t');
  }
  const std::string_view prefix = part(input, 0);
  if (const auto pid = shell::run_of(input, prefix)) {
    FUZZ_CHECK(*pid > 0);
    FUZZ_CHECK(input.starts_with(prefix));
  }
  if (const auto recorded = shell::parse_run_record(input)) {
    FUZZ_CHECK(*recorded > 0);
    FUZZ_CHECK(shell::parse_run_record(shell::run_record_text(*recorded)) == recorded);
  }

  // What a kernel writes reads back as written, whatever the command's
  // name holds, ")" and blanks among it.
  const std::string name(part(input, 1));
  const unsigned long long start = size * 7919ULL;
  const long pid = long(size % 4194304) + 1;
  std::string line = std::to_string(pid) + " (" + name + ") S " + std::to_string(pid / 2);
  for (int field = 5; field <= 21; ++field) line += " 0";
  line += " " + std::to_string(start) + " 123 456\n";
  const auto read = shell::parse_proc_stat(line);
  FUZZ_CHECK(read && read->pid == pid && read->name == name && read->state == 'S' &&
             read->parent == pid / 2 && read->start_time == start);

  std::string path(part(input, 2));
  if (!path.empty() && path.find('\n') == path.npos && path.front() != ' ' && path.front() != '\t') {
    const std::string table = "Num       RefCount Protocol Flags    Type St Inode Path\n"
                              "0000000000000000: 00000002 00000000 00010000 0001 01 " +
                              std::to_string(start) + " " + path + "\n";
    const auto sockets = shell::parse_unix_sockets(table);
    const auto found = sockets.find(std::to_string(start));
    FUZZ_CHECK(found != sockets.end() && found->second == path);
  }

  if (!prefix.empty()) {
    const std::string leftover = std::string(prefix) + std::to_string(pid) + "-" + name + "x";
    FUZZ_CHECK(shell::run_of(leftover, prefix) == pid);
  }
  FUZZ_CHECK(shell::parse_run_record(shell::run_record_text(pid)) == pid);
  return 0;
}
