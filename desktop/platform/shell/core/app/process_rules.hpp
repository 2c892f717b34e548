#pragma once
// The rules a platform follows for what its process leaves in the system:
// which folder may be the per-user runtime directory, which leftovers
// are of an ended run, how long the end waits for the web engine's
// helpers. The platform looks at the system; these decide.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// What the system says of a folder, as far as the rules ask.
struct FolderFacts {
  bool directory = false;
  unsigned owner = 0;
  unsigned mode = 0;  // permission bits
};

// The longest path a local socket takes (sockaddr_un's sun_path, its
// terminating zero included).
inline constexpr std::size_t kSocketPathLimit = 108;

// Whether the sockets the web engine's sandbox makes two levels down in
// `dir` ("webkitgtk/a11y-proxy-XXXXXX") have paths short enough.
bool fits_sockets(std::string_view dir);

// Why `path` cannot serve as the per-user runtime directory, or nothing
// when it can: an absolute path to a directory of `user`'s, closed to
// everyone else, short enough for sockets, where files can be written.
// `facts` is what the system says of it, or why it could not say;
// `write_fault` is asked last, only of a folder that passed the rest.
std::optional<std::string> runtime_dir_fault(
    const char* path, const std::optional<FolderFacts>& facts, const std::string& lookup_error,
    unsigned user, const std::function<std::optional<std::string>()>& write_fault);

// Why a folder cannot hold private runtime directories: it must be
// `user`'s, and nobody else may write in it.
std::optional<std::string> private_base_fault(const FolderFacts& facts, unsigned user);

// A private runtime directory's record of the run that made it: its
// process id on a line. A cut or foreign record names no run.
std::string run_record_text(long pid);
std::optional<long> parse_run_record(std::string_view text);

// Whether the run of a process that the system still lists has ended: an
// ended process not yet reaped (state Z or X) has. `state` is none where
// the system keeps no process table: a process that exists counts as
// running.
bool run_ended(std::optional<char> state);

// The end's wait for the web engine's helpers to end on their own once
// their context has gone: what the pages keep reaches the disk through the
// network helper, so once it has ended the others get a moment more, and
// a hung page never holds the end up for long.
class HelperWait {
 public:
  static constexpr long long kLimitUs = 5'000'000;
  static constexpr long long kAfterSavedUs = 500'000;
  explicit HelperWait(long long start_us) : start_(start_us) {}
  // Whether to go on waiting at `now_us`, with the helpers (and the
  // network helper among them) still running or not.
  bool keep_waiting(long long now_us, bool helpers_running, bool network_running);

 private:
  long long start_;
  std::optional<long long> saved_at_;
};

}  // namespace shell

namespace shell {

// The configuration of a session bus of the process's own: no activatable
// services, so that it starts nothing that could outlive it. It listens
// on the socket `path` (where a bus is looked for when no address is
// given), or when none on a fresh one in /tmp.
std::string private_bus_config(const std::optional<std::string>& path);

}  // namespace shell

namespace shell {

// How the folders of tray pictures are named: this prefix, the process
// id, "-" and more, so that a later start can tell whose they were.
inline constexpr const char* kTrayFolderPrefix = "shell-tray-";
// And those of the web processes' font configuration.
inline constexpr const char* kFontFolderPrefix = "shell-fonts-";

}  // namespace shell
