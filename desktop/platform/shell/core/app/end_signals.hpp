#pragma once
// The signals that ask the application to end the way quit does.
#include <vector>

namespace shell {

// SIGTERM (a session ending, kill), SIGINT (Ctrl+C in a terminal) and
// SIGHUP (the terminal gone), less those ignored when the process started
// (nohup, a background job): those stay ignored.
std::vector<int> end_signals();

}  // namespace shell
