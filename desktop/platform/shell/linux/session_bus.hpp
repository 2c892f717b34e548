#pragma once
// A session bus of this process's own, for a session that has none: the
// bus daemon started as a child that ends with this process.
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell::on_linux {

// The program `name` as the search path finds it.
std::optional<std::string> find_program(const std::string& name);

// Starts `daemon` with `config` (private_bus_config); answers the bus's
// address once it listens.
Result<std::string> start_private_bus(const std::string& daemon, const std::string& config);

}  // namespace shell::on_linux
