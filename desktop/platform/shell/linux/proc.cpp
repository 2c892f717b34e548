/*
 * Reads the kernel's live tables under /proc anew on each call and keeps nothing between calls, so
 * an answer may be out of date once it is returned. The process-ending code walks children_table
 * down from its own pid, then looks up the inodes from socket_inodes in socket_paths to learn
 * which socket files its proxies held. A folder that cannot be opened gives an empty list or
 * table, the same as one with no entries.
 */
#include "proc.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/proc_text.hpp"
#include "app/process_rules.hpp"
#include "files.hpp"
#include "text/paths.hpp"

namespace shell::on_linux {

namespace fs = std::filesystem;

bool run_alive(long pid) {
  if (pid == getpid()) return true;
  // Signal 0 delivers nothing and only tests that the pid exists; EPERM means it exists but may
  // not be signalled.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const auto stat = parse_proc_stat(posix::read_all("/proc/" + std::to_string(pid) + "/stat"));
  return !run_ended(stat ? std::optional(stat->state) : std::nullopt);
}

bool has_process_table() { return parse_proc_stat(posix::read_all("/proc/self/stat")).has_value(); }

std::optional<unsigned> user_of(long pid) {
  struct stat st;
  if (pid <= 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

std::string program_name(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string argv0;
  std::getline(file, argv0, '\0');
  // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
  return argv0.substr(argv0.rfind('/') + 1);
}

std::string command_line(pid_t pid) {
  return posix::read_all("/proc/" + std::to_string(pid) + "/cmdline");
}

std::map<pid_t, std::vector<pid_t>> children_table() {
  std::map<pid_t, std::vector<pid_t>> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not wholly a number, such as "self".
    if (pid <= 0 || *end) continue;
    const auto stat = parse_proc_stat(posix::read_all(std::string("/proc/") + e->d_name + "/stat"));
    if (stat) table[static_cast<pid_t>(stat->parent)].push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return table;
}

std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    // The kernel lists children per thread, so each task's list is read.
    std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; children >> pid;) out.push_back(pid);
  }
  closedir(tasks);
  return out;
}

std::vector<std::string> socket_inodes(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(it->path(), ignored).string();
    if (target.starts_with("socket:[") && target.ends_with("]")) {
      // For "socket:[123]", 12 characters long, this takes 3 from position 8: "123".
      inodes.push_back(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

std::map<std::string, std::string> socket_paths() {
  return parse_unix_sockets(posix::read_all("/proc/net/unix"));
}

std::optional<std::string> executable_folder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the length n bounds the text.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  return paths::dirname(std::string_view(buffer, std::size_t(n)));
}

}  // namespace shell::on_linux
