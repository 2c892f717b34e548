/*
 * Queries each disposition without changing it; a signal whose query fails is still returned.
 */
#include "app/end_signals.hpp"

#include <csignal>

namespace shell {

std::vector<int> end_signals() {
  std::vector<int> out;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    out.push_back(signal);
  }
  return out;
}

}  // namespace shell
