#pragma once
// Marks of the start-up path, for the timeline benchmark: a build with
// MIROVANE_STARTUP_TRACE writes each, with the monotonic clock's time, to
// standard error. Other builds compile them to nothing.

#ifdef SHELL_STARTUP_TRACE
#include <cstdio>
#include <ctime>
#endif

namespace shell::gtk {

inline void startup_mark([[maybe_unused]] const char* what) {
#ifdef SHELL_STARTUP_TRACE
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "@mark %lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
               what);
#endif
}

}  // namespace shell::gtk
