// The standard menu as data, the order its parts are made in, and
// failures while making it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu_support.hpp"
#include "mirovane_package.hpp"
#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "startup.hpp"

namespace {

using shell::Accelerator;
using shell::Menu;
using shell::MenuAction;
using shell::MenuItem;
using shell::Submenu;
using testing_support::cmd;
using testing_support::mirovane_package;

// For a separator the other two fields are not looked at, so rows give them as {}.
struct Row {
  const char* title;  // nullptr: a separator
  std::optional<Accelerator> accelerator;
  MenuAction action;
};

// The size check is an ASSERT because the loop indexes both lists by the same i. It leaves just
// this function, so the caller goes on to the next submenu and one wrong list does not hide the
// others.
void expect_items(const Submenu& submenu, const std::vector<Row>& rows) {
  ASSERT_EQ(submenu.items.size(), rows.size()) << submenu.title;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuItem& item = submenu.items[i];
    SCOPED_TRACE(submenu.title + " item " + std::to_string(i));
    // A separator has no title to compare, and a null title must not reach the string comparison
    // below.
    if (!rows[i].title) {
      EXPECT_EQ(item.kind, MenuItem::Kind::Separator);
      continue;
    }
    EXPECT_EQ(item.kind, MenuItem::Kind::Standard);
    EXPECT_EQ(item.title, rows[i].title);
    EXPECT_EQ(item.accelerator, rows[i].accelerator);
    EXPECT_EQ(item.action, rows[i].action);
    EXPECT_TRUE(item.enabled);
    // Standard items are told apart by their action and carry no identifier of their own.
    EXPECT_TRUE(item.id.empty());
  }
}

TEST(StandardMenu, ListsSixSubmenusWithTheirItemsShortcutsAndActions) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  // An ASSERT, since the indexes 0 to 5 below rely on it.
  ASSERT_EQ(menu->submenus.size(), 6u);

  std::vector<std::string> titles;
  for (const Submenu& s : menu->submenus) titles.push_back(s.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Mirovane", "File", "Edit", "View", "Window", "Help"}));

  // These three need a second modifier besides command, so they are spelled out here; the
  // single-modifier shortcuts go through cmd().
  const Accelerator hide_others{.command = true, .option = true, .key = "H"};
  const Accelerator redo{.command = true, .shift = true, .key = "Z"};
  const Accelerator full_screen{.command = true, .control = true, .key = "F"};
  expect_items(menu->submenus[0], {{"About Mirovane", std::nullopt, MenuAction::About},
                                   {nullptr, {}, {}},
                                   {"Services", std::nullopt, MenuAction::Services},
                                   {nullptr, {}, {}},
                                   {"Hide Mirovane", cmd("H"), MenuAction::Hide},
                                   {"Hide Others", hide_others, MenuAction::HideOthers},
                                   {nullptr, {}, {}},
                                   {"Quit Mirovane", cmd("Q"), MenuAction::Quit}});
  // Titles are compared with their "&" included, so moving or dropping one changes the expected
  // text. The same close item stands here and at the end of the Window submenu.
  expect_items(menu->submenus[1], {{"C&lose Window", cmd("W"), MenuAction::CloseWindow}});
  expect_items(menu->submenus[2], {{"Undo", cmd("Z"), MenuAction::Undo},
                                   {"Redo", redo, MenuAction::Redo},
                                   {nullptr, {}, {}},
                                   {"Cu&t", cmd("X"), MenuAction::Cut},
                                   {"&Copy", cmd("C"), MenuAction::Copy},
                                   {"&Paste", cmd("V"), MenuAction::Paste},
                                   {"Select &All", cmd("A"), MenuAction::SelectAll}});
  expect_items(menu->submenus[3],
               {{"Toggle Full Screen", full_screen, MenuAction::ToggleFullScreen}});
  expect_items(menu->submenus[4], {{"&Minimize", cmd("M"), MenuAction::Minimize},
                                   {"Zoom", std::nullopt, MenuAction::Zoom},
                                   {nullptr, {}, {}},
                                   {"C&lose Window", cmd("W"), MenuAction::CloseWindow}});
  // Help is present but empty, so an empty submenu must not be left out of the bar.
  expect_items(menu->submenus[5], {});
}

TEST(StandardMenu, WindowAndHelpCarryTheirIdentifiersAndAboutHasNameAndVersionOnly) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->submenus[4].id, shell::kWindowMenuId);
  EXPECT_EQ(menu->submenus[5].id, shell::kHelpMenuId);
  // The first four submenus must not carry either identifier; otherwise a look-up by identifier
  // could find the wrong one.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(menu->submenus[i].id, shell::kWindowMenuId);
    EXPECT_NE(menu->submenus[i].id, shell::kHelpMenuId);
  }
  // The two empty optionals are part of the comparison: a field filled in beyond name and version
  // fails it.
  EXPECT_EQ(menu->about, (shell::AboutInfo{"Mirovane", "0.1.0", std::nullopt, std::nullopt}));
}

TEST(StandardMenu, NamesTheApplicationAfterThePackage) {
  // The "&" in the name must come through as it is, neither doubled nor dropped, even though other
  // titles of the menu use that character.
  shell::PackageInfo package = mirovane_package();
  package.name = "R&D";
  auto menu = shell::standard_menu(package);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->submenus[0].title, "R&D");
  EXPECT_EQ(menu->submenus[0].items[0].title, "About R&D");
  // Index 7 is the last of the eight items, three separators included.
  EXPECT_EQ(menu->submenus[0].items[7].title, "Quit R&D");
  EXPECT_EQ(menu->about.name, "R&D");
}

// Records every part as it is made; fails at the `fail_at`-th part.
class TracingMaker : public shell::MenuMaker {
 public:
  // The default of -1 equals no trace size, so such a maker never fails.
  explicit TracingMaker(int fail_at = -1) : fail_at_(fail_at) {}
  std::vector<std::string> trace;

  // Separators have no title and are traced as "-", submenus in square brackets and the bar as
  // "<bar>", which keeps the kinds apart in one flat list. The part itself is handed back
  // unchanged, so the resulting menu is the one asked for.
  shell::Result<MenuItem> make_item(MenuItem item) override {
    if (auto r = step(item.kind == MenuItem::Kind::Separator ? "-" : item.title); !r) {
      return std::unexpected(r.error());
    }
    return item;
  }
  shell::Result<Submenu> make_submenu(Submenu submenu) override {
    if (auto r = step("[" + submenu.title + "]"); !r) return std::unexpected(r.error());
    return submenu;
  }
  shell::Result<Menu> make_menu(Menu menu) override {
    if (auto r = step("<bar>"); !r) return std::unexpected(r.error());
    return menu;
  }

 private:
  // The size of the trace is the index of the part about to be made, and the check comes before
  // the push, so a failed part is never recorded. With fail_at 2 the trace holds "&Minimize" and
  // "Zoom", and the separator fails as "cannot make -". The size then stays at 2, so a further
  // part would fail too.
  shell::Result<> step(std::string part) {
    if (int(trace.size()) == fail_at_) return shell::fail("cannot make " + part);
    trace.push_back(std::move(part));
    return {};
  }
  int fail_at_;
};

// clang-format off
const std::vector<std::string> kMakingOrder = {
    "&Minimize", "Zoom", "-", "C&lose Window", "[Window]",                          //
    "[Help]",                                                                       //
    "About Mirovane", "-", "Services", "-", "Hide Mirovane", "Hide Others", "-",    //
    "Quit Mirovane", "[Mirovane]",                                                  //
    "C&lose Window", "[File]",                                                      //
    "Undo", "Redo", "-", "Cu&t", "&Copy", "&Paste", "Select &All", "[Edit]",       //
    "Toggle Full Screen", "[View]",                                                 //
    "<bar>"};
// clang-format on

TEST(StandardMenu, MakesWindowAndHelpFirstEachSubmenuAfterItsItemsAndTheBarLast) {
  // The maker is read after the call, so it has to be passed by reference. The trace then gives
  // the order of making, which differs from the order in the bar, where Window and Help come last.
  TracingMaker maker;
  auto menu = shell::standard_menu(mirovane_package(), maker);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(maker.trace, kMakingOrder);
}

TEST(StandardMenu, AFailureWhileMakingStopsThereAndFailsTheMenu) {
  // The first part, a separator, an empty submenu, a submenu of the bar's
  // middle, the last item, the bar itself.
  for (int at : {0, 2, 5, 14, 25, 27}) {
    SCOPED_TRACE("failing part " + std::to_string(at) + ": " + kMakingOrder[at]);
    // A fresh maker for each index, as its trace has to start empty for the count to mean the
    // position.
    TracingMaker maker(at);
    auto menu = shell::standard_menu(mirovane_package(), maker);
    ASSERT_FALSE(menu.has_value());
    EXPECT_EQ(menu.error().message, "cannot make " + kMakingOrder[at]);
    // The trace has to be exactly the parts before the failing one: for 5 it is the four items of
    // Window and "[Window]", with "[Help]" absent.
    EXPECT_EQ(maker.trace,
              std::vector<std::string>(kMakingOrder.begin(), kMakingOrder.begin() + at));
  }
}

TEST(StandardMenuDeathTest, AMenuThatCannotBeMadeFailsTheLaunch) {
  // All but two steps are the real ones, so the error takes the same way out as at a launch: from
  // the maker through standard_menu and build to run_with, which ends the process.
  mirovane::Startup s = mirovane::real_startup();
  s.build = [](shell::Builder,
               shell::Context context) -> shell::Result<std::unique_ptr<shell::AppRunner>> {
    // Index 3 is the fourth part, "C&lose Window", which is why the expected message names it.
    TracingMaker maker(3);
    auto menu = shell::standard_menu(context.package, maker);
    if (!menu) return std::unexpected(menu.error());
    // Reached only if the menu succeeds. It is an error as well, so the process would still end,
    // but with a text the test does not accept.
    return shell::fail("the menu was made despite the failure");
  };
  // The builder takes the plug-in list as given; a real one is not needed.
  s.hotkey_plugin = [] {
    struct None final : shell::Plugin {
      std::string name() const override { return "none"; }
    };
    return std::make_unique<None>();
  };
  EXPECT_EXIT(mirovane::run_with(s), ::testing::ExitedWithCode(101),
              "Mirovane 창을 실행하지 못했습니다.: cannot make C&lose Window");
}

}  // namespace
