#include "session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "files.hpp"

namespace shell::on_linux {

using posix::errno_text;

std::optional<std::string> find_program(const std::string& name) {
  const char* set = std::getenv("PATH");
  const std::string path = set ? set : "/bin:/usr/bin:.";
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t colon = std::min(path.find(':', start), path.size());
    std::string dir = path.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return std::nullopt;
}

Result<std::string> start_private_bus(const std::string& daemon, const std::string& config_text) {
  const int config = memfd_create("bus-config", MFD_CLOEXEC);
  if (config < 0) return fail("cannot hold the session bus configuration: " + errno_text(errno));
  if (write(config, config_text.data(), config_text.size()) !=
      static_cast<ssize_t>(config_text.size())) {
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
  std::string exe = daemon;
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

  using Clock = std::chrono::steady_clock;
  std::string address;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (address.find('\n') == std::string::npos) {
    const auto left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
  return address;
}

}  // namespace shell::on_linux
