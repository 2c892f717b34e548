// The window list: which submenu it is, what it lists, what an entry does.
#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "menu/window_list.hpp"
#include "shell/menu.hpp"

namespace {

using namespace core_tests;

TEST(WindowList, IsThePagesSubmenuOrElseTheStandardWindowMenu) {
  using shell::lists_windows;
  EXPECT_TRUE(lists_windows(0, 0, shell::kWindowMenuId));
  EXPECT_FALSE(lists_windows(0, 7, "mine"));
  EXPECT_TRUE(lists_windows(7, 7, "mine"));
  // Once the page named its own, the standard one lists nothing.
  EXPECT_FALSE(lists_windows(7, 0, shell::kWindowMenuId));
  // A pop-up lists none.
  EXPECT_FALSE(lists_windows(std::nullopt, 0, shell::kWindowMenuId));
}

class WindowListEntries : public Headless {};

TEST_F(WindowListEntries, ListEveryOpenWindowByTitleAndBringTheChosenOneBack) {
  auto untitled = window_settings("notes", false);
  untitled.title = "";
  ASSERT_TRUE(app->create_window(untitled));
  auto notes = app->window_at("notes");
  const auto entries = shell::window_list_entries(*app, notes.get());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "main");
  EXPECT_EQ(entries[0].title, main->title());
  EXPECT_FALSE(entries[0].current);
  EXPECT_EQ(entries[1].title, "notes");
  EXPECT_TRUE(entries[1].current);

  notes->log.clear();
  shell::window_list_entry_chosen(*app, "notes");
  EXPECT_EQ(notes->log, (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_TRUE(notes->state.focused);
  // A window gone meanwhile is nothing to bring back.
  notes->close();
  shell::window_list_entry_chosen(*app, "notes");
}

}  // namespace
