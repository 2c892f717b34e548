#pragma once
// One call from page script, as the dispatcher routes it. Apart from
// shell/command.hpp, which needs the JSON value type only by name.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/caller.hpp"
#include "shell/command.hpp"

namespace shell {

struct CommandCall {
  std::string name;
  nlohmann::json args;
  Caller caller;
  Responder responder;
};

}  // namespace shell
