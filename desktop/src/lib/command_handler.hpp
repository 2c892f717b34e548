#pragma once
// The application's own page command.
#include "shell/command.hpp"

namespace mirovane {

// Answers `daemon_status` with the daemon's health address and declines
// every other name, leaving the call unanswered for the shell to reject.
bool handle_command(shell::CommandCall& call);

}  // namespace mirovane
