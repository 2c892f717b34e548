#pragma once
// What fontconfig says of this system's faces, and the UI's face chosen
// from it (the choice is the core's, choose_ui_family).
#include <optional>
#include <string>

namespace shell::on_linux {

std::optional<std::string> find_ui_family();

}  // namespace shell::on_linux
