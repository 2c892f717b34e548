#pragma once
// Readers of the process tables' text, as a Linux kernel writes it under
// /proc. They decide which processes are ended and which files removed,
// so they take any text without fault: what they cannot read is none.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// What /proc/<pid>/stat says of a process.
struct ProcStat {
  long pid = 0;
  std::string name;  // the command's name, as the kernel keeps it
  char state = '?';  // R, S, D, Z (ended, not yet reaped), ...
  long parent = 0;
  unsigned long long start_time = 0;  // clock ticks after boot
};

// The name may hold anything, ")" and blanks too: it ends at the last ")".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The paths of the bound sockets in /proc/net/unix, by inode (as text).
std::map<std::string, std::string> parse_unix_sockets(std::string_view text);

// The process id in a name that a run made as `prefix`, its id, "-" and
// more ("shell-tray-4242-Ab12Cd"); none when the name is not of that form.
std::optional<long> run_of(std::string_view name, std::string_view prefix);

}  // namespace shell
