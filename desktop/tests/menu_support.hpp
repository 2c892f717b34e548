#pragma once
// What the menu tests share: the shortcut most of the standard menu's
// items carry.
#include <gtest/gtest.h>

#include <string>

#include "shell/config.hpp"
#include "shell/menu.hpp"

namespace testing_support {

inline shell::Accelerator cmd(std::string key) {
  return shell::Accelerator{.command = true, .key = std::move(key)};
}

}  // namespace testing_support
