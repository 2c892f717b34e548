// The main window's toggle: what a hot-key event does to the window, and
// the setup hook that registers Alt+Space.
#include <gtest/gtest.h>

#include "fake_app.hpp"

#include "hotkey/plugin.hpp"
#include "setup_hook.hpp"
#include "shell/context.hpp"
#include "toggle.hpp"

namespace {

using hotkey::Event;
using hotkey::KeyState;

// A window whose answers the case chooses; it records what was asked.
class FakeWindow final : public shell::WindowBackend {
 public:
  std::optional<bool> visible;  // none: the question fails
  bool show_fails = false;
  bool hide_fails = false;
  std::vector<std::string> calls;

  std::string label() const override { return "main"; }
  shell::Result<bool> is_visible() override {
    calls.push_back("is_visible");
    if (!visible) return shell::fail("window is gone");
    return *visible;
  }
  shell::Result<> hide() override {
    calls.push_back("hide");
    if (hide_fails) return shell::fail("cannot hide");
    visible = false;
    return {};
  }
  shell::Result<> show() override {
    calls.push_back("show");
    if (show_fails) return shell::fail("cannot show");
    visible = true;
    return {};
  }
  shell::Result<> set_focus() override {
    calls.push_back("set_focus");
    return {};
  }
};

using testing_support::FakeApp;

TEST(ToggleTest, DecidesFromTheEventAndTheWindowsVisibility) {
  struct Case {
    std::string_view what;
    KeyState state;
    bool has_window;
    std::optional<bool> visible;
    bool show_fails;
    bool hide_fails;
    std::vector<std::string> calls;
    std::size_t lookups;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"release does nothing", KeyState::Released, true, true, false, false, V{}, 0},
      {"release of a hidden window", KeyState::Released, true, false, false, false, V{}, 0},
      {"no main window", KeyState::Pressed, false, {}, false, false, V{}, 1},
      {"visible: hide", KeyState::Pressed, true, true, false, false, V{"is_visible", "hide"}, 1},
      {"hide fails silently", KeyState::Pressed, true, true, false, true, V{"is_visible", "hide"},
       1},
      {"hidden: show and focus", KeyState::Pressed, true, false, false, false,
       V{"is_visible", "show", "set_focus"}, 1},
      {"visibility unknown: show and focus", KeyState::Pressed, true, std::nullopt, false, false,
       V{"is_visible", "show", "set_focus"}, 1},
      {"focus even when show fails", KeyState::Pressed, true, false, true, false,
       V{"is_visible", "show", "set_focus"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto backend = std::make_shared<FakeApp>();
    std::shared_ptr<FakeWindow> main;
    if (c.has_window) {
      main = std::make_shared<FakeWindow>();
      backend->put(main);
      main->visible = c.visible;
      main->show_fails = c.show_fails;
      main->hide_fails = c.hide_fails;
    }
    const shell::AppHandle app(backend);
    const mirovane::ToggleHandler toggle;
    toggle(app, mirovane::toggle_combination, Event{mirovane::toggle_combination.id(), c.state});

    EXPECT_EQ(backend->lookups.size(), c.lookups);
    for (const auto& label : backend->lookups) EXPECT_EQ(label, "main");
    if (main) {
      EXPECT_EQ(main->calls, c.calls);
    }
  }
}

TEST(ToggleTest, AlternatesAndLooksTheWindowUpOnEveryPress) {
  auto backend = std::make_shared<FakeApp>();
  auto main = std::make_shared<FakeWindow>();
  backend->put(main);
  main->visible = true;
  const shell::AppHandle app(backend);
  const mirovane::ToggleHandler toggle;
  const Event press{mirovane::toggle_combination.id(), KeyState::Pressed};

  toggle(app, mirovane::toggle_combination, press);
  EXPECT_EQ(main->visible, false);
  toggle(app, mirovane::toggle_combination, press);
  EXPECT_EQ(main->visible, true);
  EXPECT_EQ(backend->lookups.size(), 2u);

  backend->remove("main");  // the window went away between presses
  toggle(app, mirovane::toggle_combination, press);
  EXPECT_EQ(backend->lookups.size(), 3u);
}

TEST(ToggleTest, ALaunchShowsAndFocusesTheWindowWhateverItsState) {
  using V = std::vector<std::string>;
  for (const std::optional<bool> visible :
       {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    SCOPED_TRACE(visible ? (*visible ? "on screen" : "hidden") : "visibility unknown");
    auto backend = std::make_shared<FakeApp>();
    auto main = std::make_shared<FakeWindow>();
    backend->put(main);
    main->visible = visible;
    mirovane::show_main_window(shell::AppHandle(backend));
    // Never hidden, whatever it was: a launch asks for the window.
    EXPECT_EQ(main->calls, (V{"show", "set_focus"}));
  }
  auto without = std::make_shared<FakeApp>();
  mirovane::show_main_window(shell::AppHandle(without));
  EXPECT_EQ(without->lookups, (V{"main"}));
}

TEST(ToggleTest, TheDesktopsToggleActionTogglesLikeThePress) {
  auto backend = std::make_shared<FakeApp>();
  auto main = std::make_shared<FakeWindow>();
  backend->put(main);
  main->visible = true;
  const shell::AppHandle app(backend);
  mirovane::toggle_main_window(app);
  EXPECT_EQ(main->visible, false);
  mirovane::toggle_main_window(app);
  EXPECT_EQ(main->calls,
            (std::vector<std::string>{"is_visible", "hide", "is_visible", "show", "set_focus"}));
}

// The system side for the setup hook: grabs or refuses.
class FakeBackend final : public hotkey::Backend {
 public:
  explicit FakeBackend(std::optional<std::string> refusal, Sink* sink)
      : refusal_(std::move(refusal)), sink_(sink) {}
  void start(Sink sink) override { *sink_ = std::move(sink); }
  shell::Result<> grab(const hotkey::Combination&) override {
    if (refusal_) return shell::fail(*refusal_);
    return {};
  }
  void ungrab(const hotkey::Combination&) override {}

 private:
  std::optional<std::string> refusal_;
  Sink* sink_;
};

struct HookFixture {
  std::shared_ptr<FakeApp> backend = std::make_shared<FakeApp>();
  shell::AppHandle app{backend};
  hotkey::Backend::Sink sink;

  std::shared_ptr<hotkey::Service> add_service(std::optional<std::string> refusal = std::nullopt) {
    auto service = std::make_shared<hotkey::Service>(
        app, std::make_unique<FakeBackend>(std::move(refusal), &sink));
    app.manage(service);
    return service;
  }
};

TEST(SetupHookTest, RegistersAltSpaceWithTheToggle) {
  HookFixture f;
  auto service = f.add_service();
  auto main = std::make_shared<FakeWindow>();
  f.backend->put(main);
  main->visible = false;

  ASSERT_TRUE(mirovane::setup_hook(f.app));
  EXPECT_TRUE(service->is_registered(mirovane::toggle_combination));
  EXPECT_EQ(mirovane::toggle_combination.id(), 0x1003eu);

  f.sink(Event{0x1003e, KeyState::Pressed});
  f.sink(Event{0x1003e, KeyState::Released});
  EXPECT_EQ(main->calls, (std::vector<std::string>{"is_visible", "show", "set_focus"}));
}

TEST(SetupHookTest, FailsWithTheServicesText) {
  struct Case {
    std::string_view what;
    std::optional<std::string> refusal;
    bool registered_before;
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HookFixture f;
  EXPECT_DEATH((void)mirovane::setup_hook(f.app), "hot-key service is missing");
}

}  // namespace
