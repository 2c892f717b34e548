// The UI's typeface as fontconfig finds it on this system.
#include "fonts.hpp"

#include <gtest/gtest.h>

namespace {

// This machine's fontconfig: the build's dependencies install Noto Sans CJK.
TEST(UiFamily, FoundOnThisSystem) { EXPECT_EQ(shell::on_linux::find_ui_family(), "Noto Sans CJK KR"); }

}  // namespace
