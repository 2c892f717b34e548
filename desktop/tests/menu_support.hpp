#pragma once
// What the menu tests share: the packaged application's description and
// the shortcut most of the standard menu's items carry.
#include <gtest/gtest.h>

#include <string>

#include "packaged_config.hpp"
#include "shell/config.hpp"
#include "shell/menu.hpp"

namespace testing_support {

inline shell::PackageInfo mirovane_package() {
  auto package = mirovane::config::package_info();
  EXPECT_TRUE(package.has_value());
  return *package;
}

inline shell::Accelerator cmd(std::string key) {
  return shell::Accelerator{.command = true, .key = std::move(key)};
}

}  // namespace testing_support
