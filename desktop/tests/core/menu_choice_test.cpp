// What choosing an item of a shown menu does: the page hears it, then its
// standard action acts on the right window.
#include <gtest/gtest.h>

#include "menu/menu_choice.hpp"
#include "headless_fixture.hpp"

namespace {

using namespace core_tests;
using shell::MenuAction;
using V = std::vector<std::string>;

class MenuChoices : public Headless {
 protected:
  V asked(HeadlessWindow& w) { return std::exchange(w.log, {}); }
  void choose(shell::PlatformWindow* shown_in, MenuAction action, std::string id = {}) {
    shell::menu_item_chosen(*app, shown_in, {action, std::move(id)}, about);
  }
  shell::AboutInfo about{"Mirovane"};
};

TEST_F(MenuChoices, StandardActionsMeanTheSameOnEveryPlatform) {
  struct Case {
    MenuAction action;
    V twice;  // what the window is asked when the item is chosen twice
  };
  const Case cases[] = {
      {MenuAction::Zoom, {"maximize", "unmaximize"}},
      {MenuAction::ToggleFullScreen, {"fullscreen", "unfullscreen"}},
      {MenuAction::Minimize, {"minimize", "minimize"}},
      {MenuAction::Copy, {"edit copy", "edit copy"}},
      {MenuAction::SelectAll, {"edit select_all", "edit select_all"}},
      {MenuAction::About, {"about Mirovane", "about Mirovane"}},
      {MenuAction::Services, {}},
      {MenuAction::HideOthers, {}},
      {MenuAction::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(shell::action_name(c.action)));
    asked(*main);
    choose(main.get(), c.action);
    choose(main.get(), c.action);
    EXPECT_EQ(asked(*main), c.twice);
  }
}

TEST_F(MenuChoices, HideHidesEveryWindowAndQuitEndsNormally) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  auto other = app->window_at("other");
  choose(main.get(), MenuAction::Hide);
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(other->visible);
  try {
    choose(nullptr, MenuAction::Quit);
    ADD_FAILURE() << "Quit did not end the application";
  } catch (const shell::testing::Exited& e) {
    EXPECT_EQ(e.status, 0);
  }
}

TEST_F(MenuChoices, AMenuShownElsewhereActsOnTheActiveWindow) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  auto other = app->window_at("other");
  asked(*main);
  // No window has the focus: the first.
  choose(nullptr, MenuAction::Zoom);
  EXPECT_EQ(asked(*main), V{"maximize"});
  other->state.focused = true;
  choose(nullptr, MenuAction::CloseWindow);
  EXPECT_EQ(asked(*other), V{"close"});
  EXPECT_FALSE(app->window_at("other"));
  EXPECT_TRUE(asked(*main).empty());
}

TEST_F(MenuChoices, ThePageHearsTheItemBeforeItsAction) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  choose(main.get(), MenuAction::CloseWindow, "close-it");
  choose(nullptr, MenuAction::None, "from-the-tray");
  const auto sent = app->emitted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, (json{{"id", "close-it"}}));
  EXPECT_EQ(sent[0].target, "main");
  EXPECT_EQ(sent[1].payload, (json{{"id", "from-the-tray"}}));
  EXPECT_EQ(sent[1].target, std::nullopt);
  EXPECT_FALSE(app->window_at("main"));
  // A window that has gone chooses nothing.
  choose(main.get(), MenuAction::None, "late");
  EXPECT_EQ(app->emitted().size(), 2u);
}

// A check item the user toggles in the bar: the page object and the
// model the core keeps of the bar take the state, so nothing is shown
// again for it.
TEST_F(MenuChoices, AToggledCheckItemKeepsTheBarInStep) {
  const json check = ok("menu.create_check_item", {{"text", "Wrap"}, {"id", "wrap"}});
  const json submenu = ok("menu.create_submenu", {{"text", "View"}, {"items", {check}}});
  ok("menu.set_app_menu", {{"rid", ok("menu.create_menu", {{"items", {submenu}}})}});
  app->run_pending();
  ASSERT_TRUE(app->menu_bar());
  const shell::MenuItem& shown = app->menu_bar()->submenus.at(0).items.at(0);
  ASSERT_EQ(shown.kind, shell::MenuItem::Kind::Check);
  EXPECT_FALSE(shown.checked);
  asked(*main);

  shell::MenuChoice chosen{MenuAction::None, "wrap", shown.object, true, true};
  shell::menu_item_chosen(*app, main.get(), chosen, about);
  EXPECT_TRUE(app->menu_bar()->submenus.at(0).items.at(0).checked);
  EXPECT_EQ(ok("menu.is_checked", {{"rid", check}}), true);
  EXPECT_EQ(app->emitted().back().payload, (json{{"id", "wrap"}, {"checked", true}}));
  app->run_pending();
  EXPECT_TRUE(asked(*main).empty());
}

}  // namespace
