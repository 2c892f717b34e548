#include "process_env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <gio/gio.h>
#include <glib.h>

#include "gobject.hpp"
#include "app/proc_text.hpp"
#include "app/process_end.hpp"
#include "shell/fatal.hpp"

namespace shell::gtk {

namespace {

namespace fs = std::filesystem;

// Which file a name stood for when it was looked at.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
  auto operator<=>(const FileId&) const = default;
};

struct State {
  // The runtime directory made for this process when XDG_RUNTIME_DIR was
  // not usable: the folder it is in, open, its name there and its identity;
  // removed whole at the end.
  int private_base = -1;
  std::string private_name;
  FileId private_id;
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

std::string errno_text(int err) { return std::strerror(err); }

// Fatal engine errors (g_error) would end the process with a trap and no
// word of what failed; they end with the fatal report instead.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    std::string domain, message;
    for (gsize i = 0; i < n; ++i) {
      if (fields[i].length >= 0 || !fields[i].value) continue;
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
        message = static_cast<const char*>(fields[i].value);
      if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
        domain = static_cast<const char*>(fields[i].value);
    }
    fatal(domain.empty() ? message : domain + ": " + message);
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

// WebKit's sandbox makes sockets two levels down ("webkitgtk/a11y-proxy-
// XXXXXX"); a socket's path has a hard limit.
bool fits_sockets(std::string_view dir) {
  constexpr std::size_t kDeepest = sizeof "/webkitgtk/a11y-proxy-XXXXXX" - 1;
  return dir.size() + kDeepest < sizeof(sockaddr_un::sun_path);
}

std::optional<std::string> probe_write(const std::string& dir) {
  std::string name = dir + "/.probe-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "files cannot be made in it: " + errno_text(errno);
  // Sockets and small records go here; a page of data must fit.
  char block[4096] = {};
  const ssize_t wrote = write(fd, block, sizeof block);
  const int write_err = errno;
  const int closed = close(fd);
  const int close_err = errno;
  unlink(name.c_str());
  if (wrote != static_cast<ssize_t>(sizeof block)) {
    return "it has no room: " + errno_text(wrote < 0 ? write_err : ENOSPC);
  }
  if (closed != 0) return "it has no room: " + errno_text(close_err);
  return std::nullopt;
}


// Folders and files looked at and removed relative to folders this
// process opened itself, never through a link: a name in a folder that
// someone else can change may point anywhere by the time it is used.
std::optional<FileId> id_at(int dir, const char* name) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> id_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The folder `name` in `dir` itself, not what a link there names; -1 if none.
int open_folder_at(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Names in the folder open as `dir` (not . and ..).
std::vector<std::string> names_in(int dir) {
  std::vector<std::string> out;
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return out;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return out;
  }
  while (dirent* e = readdir(listing)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      out.emplace_back(e->d_name);
  }
  closedir(listing);
  return out;
}

// Removes what the folder open as `dir` holds; links go as links.
void empty_folder(int dir, int depth = 0) {
  constexpr int kDeepest = 32;
  for (const std::string& name : names_in(dir)) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (depth >= kDeepest) continue;
    const int sub = open_folder_at(dir, name.c_str());
    if (sub < 0) continue;
    if (id_of(sub) == FileId{st.st_dev, st.st_ino}) empty_folder(sub, depth + 1);
    close(sub);
    unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the folder `name` in `dir` with all it holds, if it is still the
// one identified as `id`.
void remove_folder_at(int dir, const char* name, FileId id) {
  const int sub = open_folder_at(dir, name);
  if (sub < 0) return;
  const bool same = id_of(sub) == id;
  if (same) empty_folder(sub);
  close(sub);
  if (same && id_at(dir, name) == id) unlinkat(dir, name, AT_REMOVEDIR);
}

// In a private runtime directory: the process id of the run that made it.
constexpr const char* kRunRecord = ".run";

// Why `fd`, open on a folder, cannot hold a private runtime directory:
// it must be this user's, and nobody else may write in it.
std::optional<std::string> base_fault(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno_text(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users can write in it";
  return std::nullopt;
}

// A runtime directory of this process's own when XDG_RUNTIME_DIR cannot be
// used, as the directory standard asks applications to fall back to: in
// the temporary directory, else in the user's cache directory (where GLib
// itself falls back), wherever its sockets' paths fit.
Result<std::string> make_private_runtime(std::string_view app_id) {
  std::string faults;
  for (const char* base : {g_get_tmp_dir(), g_get_user_cache_dir()}) {
    if (!faults.empty()) faults += "; ";
    if (!fits_sockets(std::string(base) + "/" + std::string(app_id) + "-XXXXXX")) {
      faults += std::string(base) + ": too long a path for sockets";
      continue;
    }
    if (g_mkdir_with_parents(base, 0700) != 0) {
      faults += std::string(base) + ": " + errno_text(errno);
      continue;
    }
    const int base_fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_fd < 0) {
      faults += std::string(base) + ": " + errno_text(errno);
      continue;
    }
    if (auto fault = base_fault(base_fd)) {
      close(base_fd);
      faults += std::string(base) + ": " + *fault;
      continue;
    }
    std::string name;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
      name = std::string(app_id) + "-XXXXXX";
      GCharPtr random(g_strdup_printf("%06x", g_random_int_range(0, 0xffffff)));
      name.replace(name.size() - 6, 6, random.get());
      made = mkdirat(base_fd, name.c_str(), 0700);
      if (made != 0 && errno != EEXIST) break;
    }
    if (made != 0) {
      faults += std::string(base) + ": " + errno_text(errno);
      close(base_fd);
      continue;
    }
    const std::string dir = std::string(base) + "/" + name;
    const int dir_fd = open_folder_at(base_fd, name.c_str());
    const auto id = dir_fd >= 0 ? id_of(dir_fd) : std::nullopt;
    if (dir_fd >= 0) close(dir_fd);
    if (!id) {
      faults += dir + ": " + errno_text(errno);
      close(base_fd);
      continue;
    }
    if (auto fault = probe_write(dir)) {
      unlinkat(base_fd, name.c_str(), AT_REMOVEDIR);
      close(base_fd);
      faults += dir + ": " + *fault;
      continue;
    }
    // Whose it is, for a later start to tell a killed run's leftover.
    if (const int dir_fd = open_folder_at(base_fd, name.c_str()); dir_fd >= 0) {
      const int record = openat(dir_fd, kRunRecord, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (record >= 0) {
        const std::string pid = std::to_string(getpid()) + "\n";
        const bool whole = write(record, pid.data(), pid.size()) == ssize_t(pid.size());
        close(record);
        // A cut record names no run; none is read as none.
        if (!whole) unlinkat(dir_fd, kRunRecord, 0);
      }
      close(dir_fd);
    }
    State& s = state();
    s.private_base = base_fd;
    s.private_name = name;
    s.private_id = *id;
    return dir;
  }
  return fail(faults);
}

Result<> ensure_runtime_dir(std::string_view app_id) {
  const char* current = g_getenv("XDG_RUNTIME_DIR");
  auto fault = runtime_dir_fault(current);
  if (fault) {
    auto made = make_private_runtime(app_id);
    if (!made) {
      return fail("no usable runtime directory: XDG_RUNTIME_DIR " + *fault +
                  ", and no private one could be made: " + made.error().message);
    }
    std::fprintf(stderr, "warning: XDG_RUNTIME_DIR %s; using %s until the application ends\n",
                 fault->c_str(), made->c_str());
    std::fflush(stderr);
    g_setenv("XDG_RUNTIME_DIR", made->c_str(), TRUE);
  }
  State& s = state();
  s.runtime = g_getenv("XDG_RUNTIME_DIR");
  s.runtime_fd = open(s.runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// A bus with no activatable services: it carries what WebKit's sandbox and
// this process say, and starts nothing that could outlive it. Where it
// listens comes between the two halves.
constexpr std::string_view kBusConfigHead =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)";
constexpr std::string_view kBusConfig =
    R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool has_session_bus(const std::string& runtime) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  // Where GLib looks next, before it would autolaunch one.
  struct stat st;
  return stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Result<> ensure_session_bus() {
  if (has_session_bus(state().runtime)) return {};

  // Without the daemon GLib has nothing to autolaunch one with either, and
  // WebKit runs without a bus.
  GCharPtr daemon(g_find_program_in_path("dbus-daemon"));
  if (!daemon) return {};
  // In a runtime directory of this process's own the bus takes the place
  // where a session bus is looked for when no address is given, which
  // this process and what it starts find, and nothing outside. WebKit then
  // sees no address to give its sandbox, and starts no bus proxy for a bus
  // with nothing on it before each first web process: that held the page
  // up by 13 to 35 ms. Elsewhere the bus is named by its address.
  State& st = state();
  const bool in_own_runtime = st.private_base >= 0 && !st.runtime.empty();
  std::string listen = "unix:tmpdir=/tmp";
  if (in_own_runtime) {
    GCharPtr path(g_dbus_address_escape_value((st.runtime + "/bus").c_str()));
    listen = std::string("unix:path=") + path.get();
  }
  {
    GCharPtr escaped(g_markup_escape_text(listen.c_str(), -1));
    listen = escaped.get();
  }
  const std::string bus_config = std::string(kBusConfigHead) + listen + std::string(kBusConfig);
  const int config = memfd_create("bus-config", MFD_CLOEXEC);
  if (config < 0) return fail("cannot hold the session bus configuration: " + errno_text(errno));
  if (write(config, bus_config.data(), bus_config.size()) !=
      static_cast<ssize_t>(bus_config.size())) {
    close(config);
    return fail("cannot write the session bus configuration: " + errno_text(errno));
  }
  // What the bus says of itself (a descriptor limit it may not raise, say)
  // is no message of this application's: it goes nowhere.
  const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
  int address_pipe[2];
  if (quiet < 0 || pipe2(address_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    close(config);
    if (quiet >= 0) close(quiet);
    return fail("cannot start the session bus: " + errno_text(err));
  }
  // Everything the child needs is made before fork: it only execs.
  std::string exe = daemon.get();
  std::vector<std::string> args = {exe, "--nofork", "--nopidfile", "--config-file=/proc/self/fd/3",
                                   "--print-address=4"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // It ends when this process does, however that ends. Not sooner: GLib
    // ends a process whose session bus goes away with SIGTERM, and the end
    // must stay a normal one. It activates nothing, so nothing outlives it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) _exit(127);
    // Moved clear of 0 to 4 first, which any of them may hold.
    const int c = fcntl(config, F_DUPFD_CLOEXEC, 10);
    const int a = fcntl(address_pipe[1], F_DUPFD_CLOEXEC, 10);
    const int q = fcntl(quiet, F_DUPFD_CLOEXEC, 10);
    if (c < 0 || a < 0 || q < 0 || dup2(c, 3) < 0 || dup2(a, 4) < 0) _exit(127);
    if (dup2(q, 0) < 0 || dup2(q, 1) < 0 || dup2(q, 2) < 0) _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  const int fork_err = errno;
  close(config);
  close(quiet);
  close(address_pipe[1]);
  if (child < 0) {
    close(address_pipe[0]);
    return fail("cannot start the session bus: " + errno_text(fork_err));
  }

  std::string address;
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (address.find('\n') == std::string::npos) {
    const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    pollfd p{address_pipe[0], POLLIN, 0};
    if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0) break;
    char buf[256];
    const ssize_t got = read(address_pipe[0], buf, sizeof buf);
    if (got <= 0) break;
    address.append(buf, static_cast<std::size_t>(got));
  }
  close(address_pipe[0]);
  const auto end = address.find('\n');
  if (end == std::string::npos || end == 0)
    return fail("the session bus started for this process did not answer");
  address.resize(end);
  if (!in_own_runtime) g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  st.private_bus = true;
  return {};
}

// The whole of a small file; empty when it cannot be read. Plain reads:
// a file of /proc whose process ends under the reader fails with ESRCH,
// which a stream turns into an exception.
std::string read_all(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(got));
  close(fd);
  return out;
}

std::map<pid_t, std::vector<pid_t>> children_table() {
  std::map<pid_t, std::vector<pid_t>> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    const auto stat = parse_proc_stat(read_all(std::string("/proc/") + e->d_name + "/stat"));
    if (stat) table[static_cast<pid_t>(stat->parent)].push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return table;
}

// The inodes of the sockets `pid` holds.
std::vector<std::string> socket_inodes(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(it->path(), ignored).string();
    if (target.starts_with("socket:[") && target.ends_with("]")) {
      inodes.push_back(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

// Bound socket paths by inode, as this network namespace lists them.
std::map<std::string, std::string> socket_paths() { return parse_unix_sockets(read_all("/proc/net/unix")); }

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
      const std::string cmdline = read_all("/proc/" + std::to_string(child) + "/cmdline");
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
  if (s.private_base >= 0) {
    remove_folder_at(s.private_base, s.private_name.c_str(), s.private_id);
    return;
  }
  if (s.runtime_fd < 0) return;
  // The sandbox's records for this process's web processes.
  const std::string mine = "webkit-" + std::to_string(getpid()) + "-";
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

// This process never draws with GL: pages are drawn without accelerated
// compositing, by the web process, which opens a display of its own. Yet
// the engine opens one here too, and the toolkit probes GL for its
// visuals, and either loads the GL driver with the compiler it links:
// some 50 MB of this process's memory gone to loading and relocating them.
// The EGL dispatcher reads its list of drivers once, on first use: read
// now with none listed, it stays empty in this process alone, and this
// process's display fails, which the engine takes in its stride. That
// variable is put back at once, so the web processes, started later, find
// the driver as before: this runs while the process has one thread, which
// is why the dispatcher is linked rather than found in the engine, loaded
// later on a thread of its own. The toolkit's probe is turned off unless the user
// chose otherwise; only this process's toolkit reads that variable.
void keep_gl_driver_out() {
  g_setenv("GDK_GL", "disable", FALSE);
  constexpr const char* kVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const char* set = g_getenv(kVendors);
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  g_setenv(kVendors, "/dev/null", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);  // of no display: loads the list
  if (before) g_setenv(kVendors, before->c_str(), TRUE);
  else g_unsetenv(kVendors);
}

}  // namespace

std::optional<std::string> runtime_dir_fault(const char* path) {
  if (!path || !*path) return "is not set";
  const std::string quoted = std::string("(") + path + ")";
  if (path[0] != '/') return quoted + " is not an absolute path";
  struct stat st;
  if (stat(path, &st) != 0) return quoted + " cannot be used: " + errno_text(errno);
  if (!S_ISDIR(st.st_mode)) return quoted + " is not a directory";
  if (st.st_uid != geteuid()) return quoted + " belongs to another user";
  if (st.st_mode & 077) return quoted + " is open to other users";
  if (!fits_sockets(path)) return quoted + " is too long a path for the sockets made in it";
  if (auto fault = probe_write(path)) return quoted + ": " + *fault;
  return std::nullopt;
}

Result<> prepare_process_environment(std::string_view app_id) {
  g_log_set_writer_func(log_writer, nullptr, nullptr);
  detail::set_end_of_process(end_of_process);
  std::atexit(end_of_process);
  if (auto r = ensure_runtime_dir(app_id); !r) return r;
  keep_gl_driver_out();
  return ensure_session_bus();
}

bool has_private_session_bus() { return state().private_bus; }

namespace {

// Any thread may end the process; the folders are kept by the main one.
struct KeptFolders {
  std::mutex lock;
  // By path: the folder it is in (its path), its name and identity.
  std::map<std::string, std::tuple<std::string, std::string, FileId>> dirs;
};

// Never destroyed, like the state: exit handlers read it.
KeptFolders& kept_folders() {
  static KeptFolders* k = new KeptFolders;
  return *k;
}

}  // namespace

void keep_until_end(const std::string& dir) {
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs[dir] = {parent, name, FileId{st.st_dev, st.st_ino}};
}

void forget_at_end(const std::string& dir) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs.erase(dir);
}

namespace {

// Whether the run with process id `pid` still runs (an ended process not
// yet reaped does not). Without /proc a process that exists counts.
bool run_alive(long pid) {
  if (pid == getpid()) return true;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const auto stat = parse_proc_stat(read_all("/proc/" + std::to_string(pid) + "/stat"));
  return !stat || (stat->state != 'Z' && stat->state != 'X');
}

bool is_mine(const struct stat& st) { return st.st_uid == geteuid(); }

// Removes the entries of `dir` that a run named as `prefix`, its id and
// more, whose process is gone: this user's only.
void remove_dead_runs(int dir, std::string_view prefix) {
  for (const std::string& name : names_in(dir)) {
    const auto pid = run_of(name, prefix);
    if (!pid || run_alive(*pid)) continue;
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_mine(st)) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_folder_at(dir, name.c_str(), FileId{st.st_dev, st.st_ino});
    } else {
      unlinkat(dir, name.c_str(), 0);
    }
  }
}

// The private runtime directories of ended runs in the folder `base`.
void remove_dead_private_runtimes(const char* base, std::string_view app_id) {
  const int base_fd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) return;
  const State& s = state();
  if (!base_fault(base_fd)) {
    const std::string prefix = std::string(app_id) + "-";
    for (const std::string& name : names_in(base_fd)) {
      if (!name.starts_with(prefix)) continue;
      const int dir = open_folder_at(base_fd, name.c_str());
      if (dir < 0) continue;
      struct stat st;
      const bool mine = fstat(dir, &st) == 0 && is_mine(st) &&
                        !(s.private_base >= 0 && FileId{st.st_dev, st.st_ino} == s.private_id);
      std::optional<long> pid;
      if (const int record = openat(dir, kRunRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); record >= 0) {
        char text[32] = {};
        if (read(record, text, sizeof text - 1) > 0) {
          char* end = nullptr;
          const long value = std::strtol(text, &end, 10);
          if (value > 0 && *end == '\n') pid = value;
        }
        close(record);
      }
      close(dir);
      if (mine && pid && !run_alive(*pid)) {
        remove_folder_at(base_fd, name.c_str(), FileId{st.st_dev, st.st_ino});
      }
    }
  }
  close(base_fd);
}

}  // namespace

void remove_leftovers(std::string_view app_id) {
  // Without a process table nothing can be told: nothing goes.
  if (!parse_proc_stat(read_all("/proc/self/stat"))) return;
  State& s = state();
  if (s.runtime_fd >= 0 && s.private_base < 0) {
    remove_dead_runs(s.runtime_fd, kTrayFolderPrefix);
    if (const int flatpak = open_folder_at(s.runtime_fd, ".flatpak"); flatpak >= 0) {
      remove_dead_runs(flatpak, "webkit-");
      // Nothing but what killed runs left: it goes at this run's end.
      const auto left = names_in(flatpak);
      if (std::ranges::all_of(left, [](const std::string& n) {
            return n.starts_with("webkit-" + std::to_string(getpid()) + "-");
          })) {
        state().had_flatpak_dir = false;
      }
      close(flatpak);
    }
  }
  remove_dead_private_runtimes(g_get_tmp_dir(), app_id);
  remove_dead_private_runtimes(g_get_user_cache_dir(), app_id);
}

void end_of_process() {
  static std::atomic_flag done = ATOMIC_FLAG_INIT;
  if (done.test_and_set()) return;
  end_web_sandbox();
  {
    KeptFolders& k = kept_folders();
    std::lock_guard hold(k.lock);
    const State& s = state();
    for (const auto& [path, where] : k.dirs) {
      const auto& [parent, name, id] = where;
      const bool in_runtime = parent == s.runtime && s.runtime_fd >= 0;
      const int dir = in_runtime ? s.runtime_fd : open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) continue;
      remove_folder_at(dir, name.c_str(), id);
      if (!in_runtime) close(dir);
    }
  }
  remove_runtime_files();
}

}  // namespace shell::gtk
