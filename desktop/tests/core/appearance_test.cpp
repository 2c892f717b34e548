// What the desktop's appearance and session say, as the core reads them.
#include <gtest/gtest.h>

#include "app/appearance.hpp"
#include "dev/dev_report.hpp"

namespace {

// The switch alone is enough. Otherwise the theme name must carry "dark", in either case, as a
// part of its own after - or :, so "Darkroom" does not count.
TEST(Appearance, ADarkSwitchOrADarkThemeAsksForDark) {
  EXPECT_TRUE(shell::prefers_dark_theme(true, "Adwaita"));
  EXPECT_TRUE(shell::prefers_dark_theme(false, "Adwaita-Dark"));
  EXPECT_TRUE(shell::prefers_dark_theme(false, "Yaru:dark"));
  EXPECT_FALSE(shell::prefers_dark_theme(false, "Darkroom"));
  EXPECT_FALSE(shell::prefers_dark_theme(false, ""));
}

TEST(DevReport, NamesTheSessionAndWhereTheUiComesFrom) {
  // With the first argument true, a value in either of the next two places that points to Wayland
  // means XWayland; with it false, the fourth argument is returned as it stands.
  EXPECT_EQ(shell::session_kind(true, "", "x11", "-"), "X11");
  EXPECT_EQ(shell::session_kind(true, "wayland-0", "", "-"), "Wayland through XWayland");
  EXPECT_EQ(shell::session_kind(true, "", "wayland", "-"), "Wayland through XWayland");
  EXPECT_EQ(shell::session_kind(false, "wayland-0", "wayland", "GdkWaylandDisplay"), "GdkWaylandDisplay");

  shell::Context context;
  context.package.name = "Mirovane";
  context.package.version = {1, 2, 3};
  EXPECT_EQ(shell::dev_report(context, "GTK 3.24.0, WebKitGTK 2.40.0", "X11"),
            "Mirovane 1.2.3 (development build) on GTK 3.24.0, WebKitGTK 2.40.0, X11 session\n");
}

}  // namespace
