#pragma once
// The packaged application's description, for the tests of its menu.
#include <gtest/gtest.h>

#include "packaged_config.hpp"
#include "shell/config.hpp"

namespace testing_support {

inline shell::PackageInfo mirovane_package() {
  auto package = mirovane::config::package_info();
  EXPECT_TRUE(package.has_value());
  return *package;
}

}  // namespace testing_support
