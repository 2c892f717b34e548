// The built-in command groups that the core holds, on the in-memory
// platform: each command reaches its primitive with the arguments it
// read, and each bad call is refused with its text.
#include <gtest/gtest.h>

#include "headless_fixture.hpp"

namespace {

using namespace core_tests;

class Groups : public Headless {};

// The in-memory window writes a line to its log for each primitive it is asked for, so the log
// shows both that the command arrived and how its arguments were read. A width of 640.7, for
// example, is cut to 640, not rounded up to 641.
TEST_F(Groups, ChangersReachTheirPrimitiveWithTheParsedArguments) {
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> log;
  } cases[] = {
      {"window.maximize", json::object(), {"maximize"}},
      {"window.unmaximize", json::object(), {"unmaximize"}},
      {"window.toggle_maximize", json::object(), {"maximize"}},
      {"window.minimize", json::object(), {"minimize"}},
      {"window.unminimize", json::object(), {"unminimize"}},
      {"window.set_fullscreen", {{"fullscreen", true}}, {"fullscreen"}},
      {"window.set_resizable", {{"resizable", false}}, {"resizable off"}},
      {"window.set_decorated", {{"decorated", false}}, {"decorated off"}},
      {"window.set_always_on_top", {{"always_on_top", true}}, {"always_on_top on"}},
      {"window.set_title", {{"title", "Neu"}}, {"set_title Neu"}},
      {"window.set_size", {{"width", 640.7}, {"height", 480}}, {"resize 640 480"}},
      {"window.set_position", {{"x", -5}, {"y", 7}}, {"move -5 7"}},
      {"window.set_min_size", {{"width", 300}, {"height", 200}}, {"limits"}},
      {"window.show", json::object(), {"show"}},
      {"window.hide", json::object(), {"hide"}},
      {"window.set_focus", json::object(), {"set_focus"}},
      {"webview.set_focus", json::object(), {"focus_view"}},
      {"webview.hide", json::object(), {"hide_view"}},
      {"webview.set_zoom", {{"factor", 1.5}}, {"zoom 1.500000"}},
      {"webview.set_background_colour", {{"colour", "#112233"}}, {"background #112233"}},
      {"webview.print", json::object(), {"print"}},
  };
  for (const auto& c : cases) {
    main->log.clear();
    // The toggle depends on the current state: it logs 'maximize' only because each row starts
    // from a default window, whatever the rows before it did.
    main->state = {};
    EXPECT_EQ(ok(c.command, c.args), nullptr) << c.command;
    // Work the command left queued has to run before the log is compared.
    app->run_pending();
    EXPECT_EQ(main->log, c.log) << c.command;
  }
  // The log says just 'limits' for the minimum size, so the numbers are checked here.
  EXPECT_EQ(main->applied_limits->min, (std::pair{300, 200}));
}

// The platform's values are set first, with different numbers for the outer and inner rectangles,
// so that a query reading the wrong rectangle or swapping position and size gives a wrong answer.
TEST_F(Groups, QueriesAnswerWhatThePlatformReports) {
  main->state.fullscreen = true;
  main->state.always_on_top = true;
  main->outer = {1, 2, 3, 4};
  main->inner = {5, 6, 7, 8};
  main->view = {0, 24, 7, 8};
  main->scale = 2;
  // The work area starts 30 below the top of the screen, which tells it apart from the full area
  // in the answer.
  shell::Monitor screen{"M", "Maker", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1, 60.0, true};
  // The window's own monitor and the list of screens are separate settings:
  // 'window.current_monitor' is answered from the first, and the lookup by point needs the second.
  main->on_monitor = screen;
  app->screens = {screen};
  app->pointer = shell::Point{3, 4};
  struct Case {
    const char* command;
    json value;
  } cases[] = {
      {"window.is_fullscreen", true},
      {"window.is_always_on_top", true},
      {"window.is_maximized", false},
      {"window.is_visible", true},
      {"window.is_maximizable", true},
      {"window.is_minimizable", true},
      {"window.outer_position", {{"x", 1}, {"y", 2}}},
      {"window.outer_size", {{"width", 3}, {"height", 4}}},
      {"window.inner_position", {{"x", 5}, {"y", 6}}},
      {"window.inner_size", {{"width", 7}, {"height", 8}}},
      {"webview.position", {{"x", 0}, {"y", 24}}},
      {"webview.size", {{"width", 7}, {"height", 8}}},
      {"window.scale_factor", 2},
      {"window.title", "Title of main"},
      {"window.theme", "light"},
      {"window.cursor_position", {{"x", 3}, {"y", 4}}},
      {"window.activity_name", nullptr},
      {"window.current_monitor",
       {{"name", "M"},
        {"manufacturer", "Maker"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"work_area",
         {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
        {"scale_factor", 1},
        {"refresh_rate", 60},
        {"primary", true}}},
      {"webview.list", json::array({{{"label", "main"}, {"window", "main"}}})},
      {"app.identifier", "app.example.headless"},
      {"app.supports_multiple_windows", true},
      {"app.data_stores", json::array()},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.command), c.value) << c.command;
  EXPECT_EQ(ok("window.monitor_at_point", {{"x", 100}, {"y", 100}})["name"], "M");
  // A point outside the 1920 by 1080 screen is an ordinary question with the answer null, not an
  // error.
  EXPECT_EQ(ok("window.monitor_at_point", {{"x", 5000}, {"y", 100}}), nullptr);
  // The system's theme applies until the application sets its own. Setting 'light' hides the dark
  // system theme, and setting null removes the choice, so the answer goes back to 'dark'.
  app->system_dark = true;
  EXPECT_EQ(ok("window.theme"), "dark");
  ok("app.set_theme", {{"theme", "light"}});
  EXPECT_EQ(ok("window.theme"), "light");
  ok("app.set_theme", {{"theme", nullptr}});
  EXPECT_EQ(ok("window.theme"), "dark");
}

// Being maximizable follows from being resizable, and the toggle is refused just like the plain
// command.
TEST_F(Groups, AWindowThatCannotBeResizedCannotBeMaximized) {
  main->state.resizable = false;
  EXPECT_EQ(ok("window.is_maximizable"), false);
  for (const char* command : {"window.maximize", "window.toggle_maximize"}) {
    EXPECT_EQ(error(command), "the window 'main' cannot be maximized") << command;
  }
  // The refusal has to come before the primitive is called, so the window must have seen nothing.
  EXPECT_TRUE(main->log.empty());
}

// Several rows rely on what the fixture leaves out: there is no monitor, no pointer and no pressed
// button until a test sets one. The others fail on the arguments themselves, such as a width
// without a height or a label already in use.
TEST_F(Groups, BadCallsAreRefusedWithTheirText) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  } cases[] = {
      {"window.title", {{"label", "nope"}}, "no window labelled 'nope'"},
      {"webview.size", {{"label", "nope"}}, "no web view labelled 'nope'"},
      {"window.set_min_size", {{"width", 3}}, "give both 'width' and 'height', or neither"},
      {"window.start_dragging", json::object(),
       "dragging the window 'main' needs the primary button held down"},
      {"window.cursor_position", json::object(), "this display has no pointer"},
      {"window.center", json::object(), "there is no monitor to center the window 'main' on"},
      {"webview.set_background_colour",
       {{"colour", "purple-ish"}},
       "'purple-ish' is not a colour (try \"#rrggbb\" or \"rgba(r, g, b, a)\")"},
      {"webview.toggle_inspector", json::object(),
       "the web inspector of the web view 'main' is turned off in its settings"},
      {"webview.create_webview_window",
       {{"label", ""}},
       "a window label must have 1 to 128 characters"},
      {"webview.create_webview_window",
       {{"label", "main"}},
       "a window labelled 'main' already exists"},
      {"app.set_theme",
       {{"theme", "blue"}},
       "argument 'theme' must be \"light\", \"dark\" or null (the system's)"},
      {"app.set_dock_visibility", {{"visible", true}}, "this platform has no dock"},
      {"event.listen",
       {{"event", "a b"}},
       "the event name 'a b' may hold only letters, digits and the characters - _ : / ."},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command;
  // One check after the loop covers the rows together, as none of them may reach the window before
  // it is refused.
  EXPECT_TRUE(main->log.empty());
}

// Centering leaves the same space on both sides: (1000 - 400) / 2 = 300 across and (800 - 200) / 2
// = 300 down. The log therefore expects 'move 300 300'.
TEST_F(Groups, CenterAndDragUseTheScreenAndThePointer) {
  app->screens = {{"A", {}, {0, 0, 1000, 800}, {0, 0, 1000, 800}, 1, {}, false}};
  main->outer = {0, 0, 400, 200};
  ok("window.center");
  EXPECT_EQ(main->log, std::vector<std::string>{"move 300 300"});
  // A drag is accepted only while the primary button is held; without this line the command is
  // refused.
  main->button_held = true;
  ok("window.start_dragging");
  // The log still holds the earlier move, so only its last entry is compared.
  EXPECT_EQ(main->log.back(), "begin_move");
}

// A bare path is resolved against the application's origin, while an address with its own scheme
// is kept as given.
TEST_F(Groups, NewWindowsOpenAtAnAppPathOrAnAbsoluteAddress) {
  EXPECT_EQ(ok("webview.create_webview_window", {{"label", "two"}, {"url", "settings.html"}}),
            (json{{"label", "two"}}));
  EXPECT_EQ(app->window_at("two")->url, "app://localhost/settings.html");
  ok("webview.create_webview_window", {{"label", "three"}, {"url", "https://example.com/x"}});
  EXPECT_EQ(app->window_at("three")->url, "https://example.com/x");
  // The labels are listed in the order the windows were made; sorted by name, 'three' would stand
  // before 'two'.
  EXPECT_EQ(ok("window.list"), json::array({"main", "two", "three"}));
}

// The command only schedules the exit. Its null answer comes back first, and the application ends
// when the pending work runs, so a page still gets its reply.
TEST_F(Groups, ExitLeavesWithTheCodeAfterTheAnswer) {
  EXPECT_EQ(ok("app.exit", {{"code", 4}}), nullptr);
  try {
    app->run_pending();
    // Without this, the test would pass if the pending work returned normally, since the status is
    // checked only in the handler below.
    ADD_FAILURE() << "app.exit did not end the application";
  } catch (const shell::testing::Exited& e) {
    EXPECT_EQ(e.status, 4);
  }
  // An exit code has to fit one byte, and 256 is the first value above the range.
  EXPECT_EQ(error("app.exit", {{"code", 256}}), "argument 'code' must lie between 0 and 255");
}

}  // namespace
