#include "runtime_env.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/proc_text.hpp"
#include "app/process_rules.hpp"
#include "files.hpp"
#include "kept_folders.hpp"
#include "private_runtime.hpp"
#include "proc.hpp"
#include "session_bus.hpp"

namespace shell::on_linux {

namespace {

using posix::FileId;
using posix::id_at;
using posix::names_in;
using posix::open_folder_at;
using posix::remove_folder_at;

struct State {
  // The runtime directory made for this process when XDG_RUNTIME_DIR was
  // not usable; removed whole at the end.
  std::optional<posix::PrivateRuntime> private_runtime;
  // The runtime directory, as opened at the start: what is removed at the
  // end is looked up from here, whatever its path has come to name.
  std::string runtime;
  int runtime_fd = -1;
  // Entries of the runtime directory WebKit makes and never removes, and
  // whether each held anything of anyone else's when the process started
  // (the start's sweep of killed runs' records can tell it did not).
  std::atomic<bool> had_flatpak_dir = true;
  std::atomic<bool> had_webkit_dir = true;
  std::set<std::pair<std::string, FileId>> webkit_entries_at_start;
  bool private_bus = false;
};

// Never destroyed: the exit handlers that read it run after static
// destructors registered later.
State& state() {
  static State* s = new State;
  return *s;
}

// The sandbox's records of one run's web processes are named after it.
std::string sandbox_records_of(long pid) { return "webkit-" + std::to_string(pid) + "-"; }

}  // namespace

Result<> ensure_runtime_dir(std::string_view app_id, const std::vector<std::string>& private_bases) {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  State& s = state();
  if (auto fault = posix::runtime_dir_fault(current)) {
    auto made = posix::make_private_runtime(app_id, private_bases);
    if (!made) {
      return fail("no usable runtime directory: XDG_RUNTIME_DIR " + *fault +
                  ", and no private one could be made: " + made.error().message);
    }
    std::fprintf(stderr, "warning: XDG_RUNTIME_DIR %s; using %s until the application ends\n",
                 fault->c_str(), made->path.c_str());
    std::fflush(stderr);
    setenv("XDG_RUNTIME_DIR", made->path.c_str(), 1);
    s.private_runtime = std::move(*made);
  }
  s.runtime = std::getenv("XDG_RUNTIME_DIR");
  s.runtime_fd = posix::open_folder(s.runtime.c_str());
  if (s.runtime_fd < 0) return {};
  s.had_flatpak_dir = id_at(s.runtime_fd, ".flatpak").has_value();
  s.had_webkit_dir = false;
  if (const int webkit = open_folder_at(s.runtime_fd, "webkitgtk"); webkit >= 0) {
    for (const std::string& name : names_in(webkit)) {
      if (auto id = id_at(webkit, name.c_str())) s.webkit_entries_at_start.emplace(name, *id);
    }
    close(webkit);
    // Empty, it is what a killed run left.
    s.had_webkit_dir = !s.webkit_entries_at_start.empty();
  }
  return {};
}

namespace {

bool has_session_bus(const std::string& runtime) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  // Where GLib looks next, before it would autolaunch one.
  struct stat st;
  return stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

Result<> ensure_session_bus() {
  State& st = state();
  if (has_session_bus(st.runtime)) return {};
  // Without the daemon GLib has nothing to autolaunch one with either, and
  // WebKit runs without a bus.
  const auto daemon = find_program("dbus-daemon");
  if (!daemon) return {};
  // In a runtime directory of this process's own the bus takes the place
  // where a session bus is looked for when no address is given, which
  // this process and what it starts find, and nothing outside. WebKit then
  // sees no address to give its sandbox, and starts no bus proxy for a bus
  // with nothing on it before each first web process: that held the page
  // up by 13 to 35 ms. Elsewhere the bus is named by its address.
  const bool in_own_runtime = st.private_runtime && !st.runtime.empty();
  auto address = start_private_bus(
      *daemon, private_bus_config(in_own_runtime ? std::optional(st.runtime + "/bus") : std::nullopt));
  if (!address) return std::unexpected(address.error());
  if (!in_own_runtime) setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  st.private_bus = true;
  return {};
}

bool has_private_session_bus() { return state().private_bus; }

namespace {

// A web content process keeps nothing that outlives the page (the page's
// stored data lives with the network process), but one hung in a script,
// or stopped, would otherwise go on long after the application, with the
// sandbox processes above it. The sandbox's bus proxies would end on their
// own, a moment after this process, leaving their sockets behind; they go
// now, and their sockets with them.
void end_web_sandbox() {
  const auto table = children_table();
  std::vector<pid_t> ending;
  std::vector<std::string> proxy_sockets;  // inodes
  std::vector<pid_t> todo = {getpid()};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    auto it = table.find(parent);
    if (it == table.end()) continue;
    for (pid_t child : it->second) {
      const std::string cmdline = command_line(child);
      if (cmdline.find("WebKitWebProcess") != std::string::npos) ending.push_back(child);
      if (cmdline.find("xdg-dbus-proxy") != std::string::npos) {
        ending.push_back(child);
        for (auto& inode : socket_inodes(child)) proxy_sockets.push_back(std::move(inode));
      }
      todo.push_back(child);
    }
  }
  const auto paths = socket_paths();
  std::set<std::string> ours;
  for (const auto& inode : proxy_sockets) {
    if (auto it = paths.find(inode); it != paths.end()) ours.insert(it->second);
  }
  for (pid_t pid : ending) kill(pid, SIGKILL);

  // The proxies' sockets, and what a proxy that failed left there: new
  // since the start and no longer bound by anyone. Another program's live
  // sockets stay.
  const State& s = state();
  if (s.runtime_fd < 0) return;
  const int webkit = open_folder_at(s.runtime_fd, "webkitgtk");
  if (webkit < 0) return;
  std::set<std::string> bound;
  for (const auto& [inode, path] : paths) bound.insert(path);
  for (const std::string& name : names_in(webkit)) {
    struct stat st;
    if (fstatat(webkit, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (s.webkit_entries_at_start.contains({name, FileId{st.st_dev, st.st_ino}})) continue;
    const std::string path = s.runtime + "/webkitgtk/" + name;
    if (ours.contains(path) || !bound.contains(path)) unlinkat(webkit, name.c_str(), 0);
  }
  close(webkit);
}

void remove_runtime_files() {
  State& s = state();
  if (s.private_runtime) {
    const auto& own = *s.private_runtime;
    remove_folder_at(own.base_fd, own.name.c_str(), own.id);
    return;
  }
  if (s.runtime_fd < 0) return;
  // The sandbox's records for this process's web processes.
  const std::string mine = sandbox_records_of(getpid());
  if (const int flatpak = open_folder_at(s.runtime_fd, ".flatpak"); flatpak >= 0) {
    for (const std::string& name : names_in(flatpak)) {
      if (!name.starts_with(mine)) continue;
      if (auto id = id_at(flatpak, name.c_str())) {
        remove_folder_at(flatpak, name.c_str(), *id);
        unlinkat(flatpak, name.c_str(), 0);  // a record that is a file
      }
    }
    close(flatpak);
  }
  // Emptied folders that were not there before; another program's files
  // keep them.
  if (!s.had_flatpak_dir) unlinkat(s.runtime_fd, ".flatpak", AT_REMOVEDIR);
  if (!s.had_webkit_dir) unlinkat(s.runtime_fd, "webkitgtk", AT_REMOVEDIR);
}

// Removes the entries of `dir` that a run named as `prefix`, its id and
// more, whose process is gone: this user's only.
void remove_dead_runs(int dir, std::string_view prefix) {
  for (const std::string& name : names_in(dir)) {
    const auto pid = run_of(name, prefix);
    if (!pid || run_alive(*pid)) continue;
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid()) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_folder_at(dir, name.c_str(), FileId{st.st_dev, st.st_ino});
    } else {
      unlinkat(dir, name.c_str(), 0);
    }
  }
}

}  // namespace

void remove_leftovers(std::string_view app_id, const std::vector<std::string>& private_bases) {
  // Without a process table nothing can be told: nothing goes.
  if (!has_process_table()) return;
  State& s = state();
  if (s.runtime_fd >= 0 && !s.private_runtime) {
    remove_dead_runs(s.runtime_fd, kTrayFolderPrefix);
    remove_dead_runs(s.runtime_fd, kFontFolderPrefix);
    if (const int flatpak = open_folder_at(s.runtime_fd, ".flatpak"); flatpak >= 0) {
      remove_dead_runs(flatpak, "webkit-");
      // Nothing but what killed runs left: it goes at this run's end.
      const std::string mine = sandbox_records_of(getpid());
      if (std::ranges::all_of(names_in(flatpak), [&](const std::string& n) { return n.starts_with(mine); })) {
        s.had_flatpak_dir = false;
      }
      close(flatpak);
    }
  }
  std::optional<FileId> own;
  if (s.private_runtime) own = s.private_runtime->id;
  for (const std::string& base : private_bases) {
    posix::remove_dead_private_runtimes(base, app_id, own, run_alive);
  }
}

void end_of_process() {
  static std::atomic_flag done = ATOMIC_FLAG_INIT;
  if (done.test_and_set()) return;
  end_web_sandbox();
  const State& s = state();
  posix::remove_kept_folders(s.runtime, s.runtime_fd);
  remove_runtime_files();
}

}  // namespace shell::on_linux
