// The main window's toggle: what a hot-key event does to the window, and
// the setup hook that registers Alt+Space.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

#include "headless_app.hpp"

#include "hotkey/plugin.hpp"
#include "setup_hook.hpp"
#include "shell/context.hpp"
#include "toggle.hpp"

namespace {

using hotkey::Event;
using hotkey::KeyState;

using shell::testing::HeadlessRuntime;
using shell::testing::HeadlessWindow;
using testing_support::headless_app;
using V = std::vector<std::string>;

// What the toggle asked of the window, from the case's state on.
V asked(HeadlessWindow& main) { return std::exchange(main.log, {}); }

// A release asks nothing of the window, shown or hidden. A press hides it only when it is visible
// and not minimised: with both flags true the answer is show then set_focus, not hide.
TEST(ToggleTest, DecidesFromTheEventAndTheWindowsState) {
  struct Case {
    std::string_view what;
    KeyState state;
    bool visible, minimized;
    V asked;
  };
  const Case cases[] = {
      {"release does nothing", KeyState::Released, true, false, V{}},
      {"release of a hidden window", KeyState::Released, false, false, V{}},
      {"on screen: hide", KeyState::Pressed, true, false, V{"hide"}},
      {"hidden: show and focus", KeyState::Pressed, false, false, V{"show", "set_focus"}},
      {"minimised counts as hidden", KeyState::Pressed, true, true, V{"show", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = headless_app();
    auto main = app->window_at("main");
    // The state is written straight into the fake window, so the log holds just what the toggle
    // asks.
    main->visible = c.visible;
    main->state.minimized = c.minimized;
    const mirovane::ToggleHandler toggle;
    toggle(app->handle(), mirovane::toggle_combination,
           Event{mirovane::toggle_combination.id(), c.state});
    EXPECT_EQ(asked(*main), c.asked);
  }
}

TEST(ToggleTest, AlternatesAndFindsTheWindowOnEveryPress) {
  auto app = headless_app();
  auto main = app->window_at("main");
  const mirovane::ToggleHandler toggle;
  const Event press{mirovane::toggle_combination.id(), KeyState::Pressed};

  toggle(app->handle(), mirovane::toggle_combination, press);
  EXPECT_FALSE(main->visible);
  toggle(app->handle(), mirovane::toggle_combination, press);
  EXPECT_TRUE(main->visible);
  // The log was not emptied between the presses, so the list covers both in order. The extra
  // parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(asked(*main), (V{"hide", "show", "set_focus"}));

  // The window went away between presses; nothing is asked of it, and a
  // window of the same label made later is the one toggled.
  main->destroy();
  // The log was emptied above, so an empty one here shows that this press asked nothing of the
  // destroyed window.
  toggle(app->handle(), mirovane::toggle_combination, press);
  EXPECT_TRUE(asked(*main).empty());
  shell::WindowSettings again;
  again.label = "main";
  ASSERT_TRUE(app->create_window(again));
  toggle(app->handle(), mirovane::toggle_combination, press);
  // The window is looked up again because main still refers to the destroyed one. A lone hide also
  // shows that the new window starts out on screen.
  EXPECT_EQ(asked(*app->window_at("main")), V{"hide"});
}

TEST(ToggleTest, ALaunchShowsAndFocusesTheWindowWhateverItsState) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "on screen" : "hidden");
    auto app = headless_app();
    auto main = app->window_at("main");
    main->visible = visible;
    mirovane::show_main_window(app->handle());
    // Never hidden, whatever it was: a launch asks for the window.
    EXPECT_EQ(asked(*main), (V{"show", "set_focus"}));
    EXPECT_TRUE(main->visible);
  }
  // No main window: nothing happens.
  auto without = headless_app(false);
  // There is no log to read without a window; the check is that the call returns.
  mirovane::show_main_window(without->handle());
}

TEST(ToggleTest, TheDesktopsToggleActionTogglesLikeThePress) {
  auto app = headless_app();
  auto main = app->window_at("main");
  // No event is passed here, so there is no press or release to tell apart: each call toggles.
  mirovane::toggle_main_window(app->handle());
  EXPECT_FALSE(main->visible);
  mirovane::toggle_main_window(app->handle());
  EXPECT_EQ(asked(*main), (V{"hide", "show", "set_focus"}));
}

// From another thread, as the desktop's action may come, the toggle's
// questions reach the window on the main thread.
TEST(ToggleTest, TogglesFromAnotherThreadThroughTheMainThread) {
  auto app = headless_app();
  auto main = app->window_at("main");
  // Atomic because the other thread sets it while the main thread polls it.
  std::atomic<bool> done = false;
  std::thread other([&] {
    mirovane::toggle_main_window(app->handle());
    done = true;
  });
  while (!done) app->run_pending();
  // Joining comes after the loop. Joined earlier, the main thread would stop running pending work
  // while the other thread may still wait on it, and neither would go on.
  other.join();
  EXPECT_EQ(asked(*main), V{"hide"});
}

// The system side for the setup hook: grabs or refuses.
class FakeBackend final : public hotkey::Backend {
 public:
  explicit FakeBackend(std::optional<std::string> refusal, Sink* sink)
      : refusal_(std::move(refusal)), sink_(sink) {}
  // Hands the sink out to the test, which can then send events as the system would after the
  // service has taken the backend.
  void start(Sink sink) override { *sink_ = std::move(sink); }
  // The refusal text becomes the error; without one the grab succeeds.
  shell::Result<> grab(const hotkey::Combination&) override {
    if (refusal_) return shell::fail(*refusal_);
    return {};
  }
  void ungrab(const hotkey::Combination&) override {}

 private:
  std::optional<std::string> refusal_;
  // Not owned: it points at the fixture's sink, which must still exist when start is called.
  Sink* sink_;
};

// The order of the members matters: app is initialised from headless, so headless must be declared
// first.
struct HookFixture {
  std::shared_ptr<HeadlessRuntime> headless = headless_app();
  shell::AppHandle app = headless->handle();
  hotkey::Backend::Sink sink;

  std::shared_ptr<hotkey::Service> add_service(std::optional<std::string> refusal = std::nullopt) {
    auto service = std::make_shared<hotkey::Service>(
        app, std::make_unique<FakeBackend>(std::move(refusal), &sink));
    // setup_hook receives only the app handle, so the service has to be managed by the app for the
    // hook to find it.
    app.manage(service);
    return service;
  }
};

TEST(SetupHookTest, RegistersAltSpaceWithTheToggle) {
  HookFixture f;
  auto service = f.add_service();
  auto main = f.headless->window_at("main");
  // Hidden first, so the press must give show and set_focus; the release after it adds nothing to
  // the log.
  main->visible = false;

  ASSERT_TRUE(mirovane::setup_hook(f.app));
  EXPECT_TRUE(service->is_registered(mirovane::toggle_combination));
  // The id is pinned as a number because the events below are sent with that literal and must name
  // the registered combination.
  EXPECT_EQ(mirovane::toggle_combination.id(), 0x1003eu);

  f.sink(Event{0x1003e, KeyState::Pressed});
  f.sink(Event{0x1003e, KeyState::Released});
  EXPECT_EQ(asked(*main), (V{"show", "set_focus"}));
}

TEST(SetupHookTest, FailsWithTheServicesText) {
  struct Case {
    std::string_view what;
    std::optional<std::string> refusal;
    // When true, the test registers the combination first, so the hook's own attempt is the
    // duplicate. That needs a backend that does not refuse, hence the nullopt in that case.
    bool registered_before;
    // Compared whole: a system refusal gains the "Unable to register hotkey: " prefix, a duplicate
    // does not.
    std::string error;
  };
  const Case cases[] = {
      {"refused by the system",
       "XGrabKey failed for Space (BadAccess: another client holds the combination)", false,
       "Unable to register hotkey: XGrabKey failed for Space (BadAccess: another client holds the "
       "combination)"},
      {"already registered", std::nullopt, true, "HotKey already registered: Alt+Space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HookFixture f;
    auto service = f.add_service(c.refusal);
    if (c.registered_before) {
      ASSERT_TRUE(service->register_hotkey(mirovane::toggle_combination, {}));
    }
    auto result = mirovane::setup_hook(f.app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(SetupHookDeathTest, MissingServiceEndsTheProcess) {
  // The threadsafe style runs the test binary anew for the dying child instead of only forking,
  // which matters once a process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // add_service is deliberately not called, so the hook finds no service. The death happens in a
  // child process, and the text is matched against its stderr.
  HookFixture f;
  EXPECT_DEATH((void)mirovane::setup_hook(f.app), "hot-key service is missing");
}

}  // namespace
