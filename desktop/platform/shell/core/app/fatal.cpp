#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>

#include "app/process_end.hpp"
#include "shell/fatal.hpp"

namespace shell {

namespace {

std::string thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "unnamed";
  }
  return name;
}

std::atomic<void (*)()> end_of_process{nullptr};

}  // namespace

namespace detail {

void set_end_of_process(void (*fn)()) { end_of_process = fn; }

void run_end_of_process() {
  if (auto fn = end_of_process.load()) fn();
}

}  // namespace detail

void report_fatal(std::string_view message) {
  // One framing line, then the message alone on its line so that it can be
  // read (and matched) as it stands.
  std::string report = "fatal error on thread '" + thread_name() + "':\n";
  report.append(message);
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message) {
  report_fatal(message);
  detail::run_end_of_process();
  std::_Exit(101);
}

}  // namespace shell
