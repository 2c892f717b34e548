#include "command_handler.hpp"

#include <string>
#include <string_view>

#include "shell/command_call.hpp"

namespace mirovane {

namespace {

constexpr std::string_view kDaemonStatus = "daemon_status";
constexpr std::string_view kDaemonHealthAddress = "http://127.0.0.1:4877/health";

}  // namespace

bool handle_command(shell::CommandCall& call) {
  if (call.name != kDaemonStatus) return false;
  // The arguments are not read: the address does not depend on them.
  call.responder.resolve(std::string(kDaemonHealthAddress));
  return true;
}

}  // namespace mirovane
