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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <gio/gio.h>
#include <glib.h>

#include "gobject.hpp"
#include "process_end.hpp"
#include "shell/app.hpp"

namespace shell::gtk {

namespace {

namespace fs = std::filesystem;

struct State {
  // The runtime directory made for this process when XDG_RUNTIME_DIR was
  // not usable; removed whole at the end.
  std::string private_runtime;
  // Entries of the runtime directory WebKit makes and never removes, and
  // whether each already existed when the process started.
  std::string runtime;
  bool had_flatpak_dir = true;
  bool had_webkit_dir = true;
  std::set<std::string> webkit_entries_at_start;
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

// A runtime directory of this process's own when XDG_RUNTIME_DIR cannot be
// used, as the directory standard asks applications to fall back to: in
// the temporary directory, else in the user's cache directory (where GLib
// itself falls back), wherever its sockets' paths fit.
Result<std::string> make_private_runtime(std::string_view app_id) {
  std::string faults;
  for (const char* base : {g_get_tmp_dir(), g_get_user_cache_dir()}) {
    std::string dir = std::string(base) + "/" + std::string(app_id) + "-XXXXXX";
    if (!faults.empty()) faults += "; ";
    if (!fits_sockets(dir)) {
      faults += std::string(base) + ": too long a path for sockets";
      continue;
    }
    if (g_mkdir_with_parents(base, 0700) != 0 || !mkdtemp(dir.data())) {
      faults += std::string(base) + ": " + errno_text(errno);
      continue;
    }
    if (auto fault = probe_write(dir)) {
      rmdir(dir.c_str());
      faults += dir + ": " + *fault;
      continue;
    }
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
    state().private_runtime = *made;
  }
  State& s = state();
  s.runtime = g_getenv("XDG_RUNTIME_DIR");
  struct stat st;
  s.had_flatpak_dir = stat((s.runtime + "/.flatpak").c_str(), &st) == 0;
  s.had_webkit_dir = stat((s.runtime + "/webkitgtk").c_str(), &st) == 0;
  std::error_code ec;
  for (fs::directory_iterator it(s.runtime + "/webkitgtk", ec), end; !ec && it != end;
       it.increment(ec)) {
    s.webkit_entries_at_start.insert(it->path().string());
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
  const bool in_own_runtime = !st.private_runtime.empty();
  std::string listen = "unix:tmpdir=/tmp";
  if (in_own_runtime) {
    GCharPtr path(g_dbus_address_escape_value((st.private_runtime + "/bus").c_str()));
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
  int address_pipe[2];
  if (pipe2(address_pipe, O_CLOEXEC) != 0) {
    close(config);
    return fail("cannot start the session bus: " + errno_text(errno));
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
    // Moved clear of 3 and 4 first, which either may hold.
    const int c = fcntl(config, F_DUPFD_CLOEXEC, 10);
    const int a = fcntl(address_pipe[1], F_DUPFD_CLOEXEC, 10);
    if (c < 0 || a < 0 || dup2(c, 3) < 0 || dup2(a, 4) < 0) _exit(127);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  const int fork_err = errno;
  close(config);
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
    const std::string stat = read_all(std::string("/proc/") + e->d_name + "/stat");
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || close_paren + 4 >= stat.size()) continue;
    // After "(comm) " come the state and the parent's id.
    const long ppid = std::strtol(stat.c_str() + close_paren + 4, nullptr, 10);
    table[static_cast<pid_t>(ppid)].push_back(static_cast<pid_t>(pid));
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
std::map<std::string, std::string> socket_paths() {
  std::map<std::string, std::string> paths;
  std::istringstream lines(read_all("/proc/net/unix"));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, st, inode, path;
    if (fields >> num >> refs >> protocol >> flags >> type >> st >> inode >> path)
      paths[inode] = path;
  }
  return paths;
}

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
  if (state().runtime.empty()) return;
  std::set<std::string> bound;
  for (const auto& [inode, path] : paths) bound.insert(path);
  std::error_code ec;
  for (fs::directory_iterator it(state().runtime + "/webkitgtk", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (state().webkit_entries_at_start.contains(path)) continue;
    if (ours.contains(path) || !bound.contains(path)) unlink(path.c_str());
  }
}

void remove_runtime_files() {
  State& s = state();
  std::error_code ec;
  if (!s.private_runtime.empty()) {
    fs::remove_all(s.private_runtime, ec);
    return;
  }
  if (s.runtime.empty()) return;
  // The sandbox's records for this process's web processes.
  const fs::path flatpak = fs::path(s.runtime) / ".flatpak";
  const std::string mine = "webkit-" + std::to_string(getpid()) + "-";
  for (fs::directory_iterator it(flatpak, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(mine)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  // Emptied folders that were not there before; another program's files
  // keep them.
  if (!s.had_flatpak_dir) rmdir(flatpak.c_str());
  if (!s.had_webkit_dir) rmdir((fs::path(s.runtime) / "webkitgtk").c_str());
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
  std::set<std::string> dirs;
};

// Never destroyed, like the state: exit handlers read it.
KeptFolders& kept_folders() {
  static KeptFolders* k = new KeptFolders;
  return *k;
}

}  // namespace

void keep_until_end(const std::string& dir) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs.insert(dir);
}

void forget_at_end(const std::string& dir) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs.erase(dir);
}

void end_of_process() {
  static std::atomic_flag done = ATOMIC_FLAG_INIT;
  if (done.test_and_set()) return;
  end_web_sandbox();
  {
    KeptFolders& k = kept_folders();
    std::lock_guard hold(k.lock);
    for (const std::string& dir : k.dirs) {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  }
  remove_runtime_files();
}

}  // namespace shell::gtk
