#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bridge_scripts.hpp"
#include "call_text.hpp"

namespace {

// The limits the world script enforces are the native side's own, written
// in at build time.
TEST(BridgeScripts, CarryTheNativeLimitsAndNoPlaceholder) {
  const std::string_view world = shell::kBridgeWorldScript;
  const std::string limits = std::string("{\"handler\":\"") + shell::kBridgeHandler +
                             "\",\"maxCallChars\":" + std::to_string(shell::kMaxCallChars) + "}";
  EXPECT_NE(world.find("const BRIDGE = " + limits + ";"), std::string_view::npos);
  EXPECT_EQ(world.find("__SHELL_BRIDGE__"), std::string_view::npos);
  EXPECT_NE(std::string_view(shell::kBridgePageScript).find("window.__shell__"),
            std::string_view::npos);
}

}  // namespace
