// How menu titles, shortcuts and action names are read and shown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "menu/menu_text.hpp"
#include "menu_support.hpp"
#include "mirovane_package.hpp"
#include "shell/menu.hpp"

namespace {

using shell::Accelerator;
using shell::KeyChord;
using shell::MenuAction;
using shell::MenuItem;
using testing_support::cmd;
using testing_support::mirovane_package;

// Each row runs one stored title through both functions. An ampersand marks the next character as
// the access key, which one function turns into an underscore and the other drops. Underscores
// already in a title are doubled for the mnemonic form, so snake_case becomes snake__case and its
// underscore isn't taken for a mark.
TEST(MenuText, AccessKeyMarksBecomeMnemonicsOrVanish) {
  struct Case {
    const char* stored;
    const char* mnemonic;
    const char* plain;
  };
  // In "&&&Edit" the first two ampersands make one literal "&" and the third marks the E, giving
  // "&_Edit" and "&Edit". Only the first mark in a title counts, so "&One &Two" loses its second,
  // and a mark with nothing after it disappears.
  for (const Case& c : std::vector<Case>{
           {"Cu&t", "Cu_t", "Cut"},
           {"&Copy", "_Copy", "Copy"},
           {"Select &All", "Select _All", "Select All"},
           {"C&lose Window", "C_lose Window", "Close Window"},
           {"Zoom", "Zoom", "Zoom"},
           {"Save && Quit", "Save & Quit", "Save & Quit"},
           {"&&&Edit", "&_Edit", "&Edit"},
           {"snake_case", "snake__case", "snake_case"},
           {"&_under", "__under", "_under"},
           {"&One &Two", "_One Two", "One Two"},
           {"trailing&", "trailing", "trailing"},
           {"", "", ""},
           {"한&글", "한_글", "한글"},
       }) {
    EXPECT_EQ(shell::underscore_mnemonic(c.stored), c.mnemonic) << c.stored;
    EXPECT_EQ(shell::strip_access_keys(c.stored), c.plain) << c.stored;
  }
}

// Command takes over Control on a PC keyboard, so the Mac's own Control has to move to Super.
// Otherwise Command+Control+F would collapse into Control+F.
TEST(MenuText, CommandIsControlAndTheMacControlIsSuperOnAPcKeyboard) {
  struct Case {
    Accelerator mac;
    KeyChord pc;
  };
  for (const Case& c : std::vector<Case>{
           {cmd("Q"), {.control = true, .key = "Q"}},
           {{.command = true, .shift = true, .key = "Z"},
            {.control = true, .shift = true, .key = "Z"}},
           {{.command = true, .option = true, .key = "H"},
            {.control = true, .alt = true, .key = "H"}},
           {{.command = true, .control = true, .key = "F"},
            {.control = true, .super = true, .key = "F"}},
           {{.option = true, .key = "Space"}, {.alt = true, .key = "Space"}},
           {{.key = "F11"}, {.key = "F11"}},
       }) {
    EXPECT_EQ(shell::pc_chord(c.mac), c.pc) << c.mac.key;
  }
}

// Different spellings must give equal accelerators: modifier case, short names and spaces around
// the plus don't matter, and keys are normalised, so "esc" becomes "Escape" and "ArrowUp" becomes
// "Up". A plus in final position after a separator is the key itself, as in "Command++".
TEST(MenuText, AcceleratorsAreReadFromText) {
  struct Case {
    const char* text;
    Accelerator want;
  };
  for (const Case& c : std::vector<Case>{
           {"Command+Q", cmd("Q")},
           {"cmd+shift+z", {.command = true, .shift = true, .key = "Z"}},
           {"Control + Option + Delete", {.option = true, .control = true, .key = "Delete"}},
           {"Ctrl+Alt+esc", {.option = true, .control = true, .key = "Escape"}},
           {"Command++", cmd("+")},
           {"Command+Plus", cmd("+")},
           {"F11", {.key = "F11"}},
           {"Shift+f24", {.shift = true, .key = "F24"}},
           {"Command+ArrowUp", cmd("Up")},
           {"Command+,", cmd(",")},
           {"Command+1", cmd("1")},
       }) {
    auto got = shell::parse_accelerator(c.text);
    // The fatal assertion leaves the test before *got could be read without a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(MenuText, BadAcceleratorsAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Function keys stop at F24, so F25 and F0 both fail. Cmd and Command count as the same
  // modifier, and the message quotes the spelling that repeated it. The last part is read as the
  // key, which is why "Command+Shift" complains about 'Shift'.
  for (const Case& c : std::vector<Case>{
           {"", "is empty"},
           {"Command+", "has no key"},
           {"Command+Shift", "has no key that a shortcut can use: 'Shift'"},
           {"Command+F25", "'F25'"},
           {"Command+F0", "'F0'"},
           {"Hyper+Q", "unknown modifier 'Hyper'"},
           {"Command+Cmd+Q", "names the modifier 'Cmd' twice"},
           {"+Q", "empty part"},
           {"Command++Q", "empty part"},
           {"Command+QQ", "'QQ'"},
       }) {
    auto got = shell::parse_accelerator(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Matching a fragment leaves the rest of the message free to change.
    EXPECT_NE(got.error().message.find(c.says), std::string::npos)
        << c.text << ": " << got.error().message;
  }
}

TEST(MenuText, ActionsAreNamedBothWays) {
  for (MenuAction a : {MenuAction::About, MenuAction::Quit, MenuAction::SelectAll,
                       MenuAction::ToggleFullScreen, MenuAction::HideOthers}) {
    EXPECT_EQ(shell::action_from_name(shell::action_name(a)), a);
  }
  // The round trip above would pass with any consistent spelling, so one name is pinned exactly.
  // Lookup is also case-sensitive: "Quit" finds nothing.
  EXPECT_EQ(shell::action_name(MenuAction::SelectAll), "select_all");
  EXPECT_EQ(shell::action_from_name("none"), std::nullopt);
  EXPECT_EQ(shell::action_from_name("Quit"), std::nullopt);
}

std::vector<std::string> shown_titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  // Refusing just these two actions makes the expected lists below depend on this predicate;
  // changing it changes them all.
  const auto offered = [](MenuAction a) {
    return a != MenuAction::Services && a != MenuAction::HideOthers;
  };
  for (const MenuItem* item : shell::shown_items(items, offered)) {
    out.push_back(item->kind == MenuItem::Kind::Separator ? "-" : item->title);
  }
  return out;
}

TEST(MenuText, ActionsThatAreNotOfferedLeaveNoStraySeparators) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value());
  // With Services refused, its group disappears together with one of the separators around it, so
  // Hide and Quit are still divided by a single one.
  EXPECT_EQ(
      shown_titles(menu->submenus[0].items),
      (std::vector<std::string>{"About Mirovane", "-", "Hide Mirovane", "-", "Quit Mirovane"}));
  EXPECT_EQ(shown_titles(menu->submenus[2].items).size(), 7u);

  auto sep = [] { return MenuItem{.kind = MenuItem::Kind::Separator}; };
  auto services = [] { return MenuItem{.title = "S", .action = MenuAction::Services}; };
  auto plain = [](const char* t) { return MenuItem{.title = t}; };
  // Only separators that the dropping leaves leading, trailing or doubled go.
  EXPECT_EQ(
      shown_titles({services(), sep(), plain("a"), sep(), services(), sep(), plain("b"), sep()}),
      (std::vector<std::string>{"a", "-", "b"}));
  // Nothing is refused here, so the leading and doubled separators stay as stored. In the list
  // above, dropping the services items also takes away the separator after "b".
  EXPECT_EQ(shown_titles({sep(), plain("a"), sep(), sep()}),
            (std::vector<std::string>{"-", "a", "-", "-"}));
  EXPECT_TRUE(shown_titles({services()}).empty());
}

}  // namespace
