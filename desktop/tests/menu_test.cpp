// The menu model: the standard menu as data and the order it is made in,
// failures while making it, how titles and shortcuts are shown, and the
// page's menu objects and their commands.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "image.hpp"
#include "menu_commands.hpp"
#include "menu_objects.hpp"
#include "menu_text.hpp"
#include "packaged_config.hpp"
#include "shell/config.hpp"
#include "shell/menu.hpp"
#include "startup.hpp"

namespace {

using nlohmann::json;
using shell::Accelerator;
using shell::KeyChord;
using shell::Menu;
using shell::MenuAction;
using shell::MenuItem;
using shell::MenuObject;
using shell::Submenu;

shell::PackageInfo mirovane_package() {
  auto package = mirovane::config::package_info();
  EXPECT_TRUE(package.has_value());
  return *package;
}

Accelerator cmd(std::string key) { return Accelerator{.command = true, .key = std::move(key)}; }

// ---------------------------------------------------------------- standard menu

struct Row {
  const char* title;  // nullptr: a separator
  // An empty value means that the item must have no shortcut; it is compared, not skipped.
  std::optional<Accelerator> accelerator;
  // Compared for ordinary items only. Separator rows leave it at its default and it is never read.
  MenuAction action;
};

// Compares a submenu with its rows position by position. The assertion on the size ends this
// function but not the calling test, which goes on with the next submenu, and it keeps the
// indexing below in range.
void expect_items(const Submenu& submenu, const std::vector<Row>& rows) {
  ASSERT_EQ(submenu.items.size(), rows.size()) << submenu.title;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuItem& item = submenu.items[i];
    SCOPED_TRACE(submenu.title + " item " + std::to_string(i));
    // A separator has no title or action worth comparing, so the kind is checked and the rest of
    // the row is passed over.
    if (!rows[i].title) {
      EXPECT_EQ(item.kind, MenuItem::Kind::Separator);
      continue;
    }
    EXPECT_EQ(item.kind, MenuItem::Kind::Standard);
    EXPECT_EQ(item.title, rows[i].title);
    EXPECT_EQ(item.accelerator, rows[i].accelerator);
    EXPECT_EQ(item.action, rows[i].action);
    EXPECT_TRUE(item.enabled);
    // Standard items are recognised by their action, so they carry no identifier.
    EXPECT_TRUE(item.id.empty());
  }
}

TEST(StandardMenu, ListsSixSubmenusWithTheirItemsShortcutsAndActions) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  // Asserted, not just expected, because the lines below index the submenus from 0 to 5.
  ASSERT_EQ(menu->submenus.size(), 6u);

  std::vector<std::string> titles;
  for (const Submenu& s : menu->submenus) titles.push_back(s.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Mirovane", "File", "Edit", "View", "Window", "Help"}));

  // The three shortcuts that need more than Command cannot be written with cmd and are spelt out
  // here.
  const Accelerator hide_others{.command = true, .option = true, .key = "H"};
  const Accelerator redo{.command = true, .shift = true, .key = "Z"};
  const Accelerator full_screen{.command = true, .control = true, .key = "F"};
  // Rows include the separators, so Quit is the eighth row, at index 7.
  expect_items(menu->submenus[0], {{"About Mirovane", std::nullopt, MenuAction::About},
                                   {nullptr, {}, {}},
                                   {"Services", std::nullopt, MenuAction::Services},
                                   {nullptr, {}, {}},
                                   {"Hide Mirovane", cmd("H"), MenuAction::Hide},
                                   {"Hide Others", hide_others, MenuAction::HideOthers},
                                   {nullptr, {}, {}},
                                   {"Quit Mirovane", cmd("Q"), MenuAction::Quit}});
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
  // Help has no items of its own, yet the submenu must be there.
  expect_items(menu->submenus[5], {});
}

TEST(StandardMenu, WindowAndHelpCarryTheirIdentifiersAndAboutHasNameAndVersionOnly) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->submenus[4].id, shell::kWindowMenuId);
  EXPECT_EQ(menu->submenus[5].id, shell::kHelpMenuId);
  // The two identifiers must mark their submenus alone; the first four submenus may have neither.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(menu->submenus[i].id, shell::kWindowMenuId);
    EXPECT_NE(menu->submenus[i].id, shell::kHelpMenuId);
  }
  // The two empty values are the optional parts of the about data, which the standard menu leaves
  // unset.
  EXPECT_EQ(menu->about, (shell::AboutInfo{"Mirovane", "0.1.0", std::nullopt, std::nullopt}));
}

TEST(StandardMenu, NamesTheApplicationAfterThePackage) {
  // Works on a copy of the package data, so the changed name stays within this test.
  shell::PackageInfo package = mirovane_package();
  package.name = "R&D";
  auto menu = shell::standard_menu(package);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->submenus[0].title, "R&D");
  EXPECT_EQ(menu->submenus[0].items[0].title, "About R&D");
  // Index 7 counts the separators: About, line, Services, line, Hide, Hide Others, line, Quit.
  EXPECT_EQ(menu->submenus[0].items[7].title, "Quit R&D");
  EXPECT_EQ(menu->about.name, "R&D");
}

// Records every part as it is made; fails at the `fail_at`-th part.
class TracingMaker : public shell::MenuMaker {
 public:
  // The default of -1 can never equal the number of recorded parts, so a maker made without an
  // argument never fails.
  explicit TracingMaker(int fail_at = -1) : fail_at_(fail_at) {}
  // Separators are written as "-", submenus in square brackets and the bar as "<bar>", which keeps
  // the kinds apart from plain item titles.
  std::vector<std::string> trace;

  // The step comes first, and on failure the item is not returned. On success it is passed back
  // unchanged, so the finished menu equals one made without a tracer.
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
  // The current length of the trace is the index of the part about to be made. With fail_at 2, two
  // parts are recorded and the third fails. The failing part is not recorded, so the trace ends
  // just before it.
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
  // No failing index is given, so all 28 parts are recorded and compared with the full order.
  TracingMaker maker;
  auto menu = shell::standard_menu(mirovane_package(), maker);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(maker.trace, kMakingOrder);
}

TEST(StandardMenu, AFailureWhileMakingStopsThereAndFailsTheMenu) {
  // The first part, a separator, an empty submenu, a submenu of the bar's
  // middle, the last item, the bar itself.
  for (int at : {0, 2, 5, 14, 25, 27}) {
    // The index refers to the making order above: 0 is Minimize, 2 a separator, 5 the empty Help,
    // 14 the submenu Mirovane, 25 Toggle Full Screen and 27 the bar.
    SCOPED_TRACE("failing part " + std::to_string(at) + ": " + kMakingOrder[at]);
    TracingMaker maker(at);
    auto menu = shell::standard_menu(mirovane_package(), maker);
    ASSERT_FALSE(menu.has_value());
    EXPECT_EQ(menu.error().message, "cannot make " + kMakingOrder[at]);
    // The trace must be exactly the first parts of the order, which shows that nothing more was
    // made after the failure. For index 5 these are the four items of Window and the submenu
    // itself.
    EXPECT_EQ(maker.trace,
              std::vector<std::string>(kMakingOrder.begin(), kMakingOrder.begin() + at));
  }
}

TEST(StandardMenuDeathTest, AMenuThatCannotBeMadeFailsTheLaunch) {
  // Starts from the real startup and replaces two of its steps, so that the path from a failed
  // build to the exit code is the one the program takes.
  mirovane::Startup s = mirovane::real_startup();
  s.build = [](shell::Builder,
               shell::Context context) -> shell::Result<std::unique_ptr<shell::App>> {
    // Index 3 is the fourth part made, C&lose Window in the Window submenu, hence the title in the
    // message expected below.
    TracingMaker maker(3);
    auto menu = shell::standard_menu(context.package, maker);
    if (!menu) return std::unexpected(menu.error());
    // Reached if the menu is made after all. It returns a different error, so the text match at
    // the end fails instead of passing by accident.
    return shell::fail("the menu was made despite the failure");
  };
  // The builder takes the plug-in list as given; a real one is not needed.
  s.hotkey_plugin = [] {
    // Overrides just the name and relies on the base class for the rest.
    struct None final : shell::Plugin {
      std::string name() const override { return "none"; }
    };
    return std::make_unique<None>();
  };
  // The launch ends the process, so it runs in a child process. Both the exit code 101 and the
  // error output are checked, the latter against a pattern found anywhere in it.
  EXPECT_EXIT(mirovane::run_with(s), ::testing::ExitedWithCode(101),
              "Mirovane 창을 실행하지 못했습니다.: cannot make C&lose Window");
}

// ---------------------------------------------------------------- titles and keys

TEST(MenuText, AccessKeyMarksBecomeMnemonicsOrVanish) {
  // An ampersand marks the next letter and a doubled one is a literal ampersand. In the mnemonic
  // form an underscore marks the letter, so a literal underscore has to be doubled. Thus "&&&Edit"
  // gives a literal ampersand and a marked E, "&_Edit".
  struct Case {
    const char* stored;
    const char* mnemonic;
    const char* plain;
  };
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
    // Only the first mark of "&One &Two" becomes a mnemonic, while later ones vanish. A mark at
    // the end, with no letter after it, is dropped, and a marked underscore stays a literal,
    // doubled one.
    EXPECT_EQ(shell::underscore_mnemonic(c.stored), c.mnemonic) << c.stored;
    // The plain form drops marks and turns doubled ampersands into one, but leaves underscores
    // alone, as nothing reads them as marks there.
    EXPECT_EQ(shell::strip_access_keys(c.stored), c.plain) << c.stored;
  }
}

// Command becomes Control, so the Mac's own Control needs another key and becomes Super; Option
// becomes Alt. Command+Control+F therefore turns into Control+Super+F, with both modifiers still
// distinct.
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
    // Whole chords are compared, so a modifier that appears without being asked for fails as well.
    EXPECT_EQ(shell::pc_chord(c.mac), c.pc) << c.mac.key;
  }
}

// Names are read without regard to case and with spaces around the plus. Spellings such as cmd,
// Ctrl, Alt and esc have the same meaning as the full ones, and the stored key has one form: z
// becomes Z, ArrowUp becomes Up.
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
    // "Command++" shows the special case: the last plus is the key itself, not a separator with an
    // empty part behind it.
    auto got = shell::parse_accelerator(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Function keys run from F1 to F24, so F0 and F25 are refused from both ends. Command and Cmd are
// one modifier, so naming both counts as a repeat.
TEST(MenuText, BadAcceleratorsAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* says;
  };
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
    // Looks for a part of the message, so a case pins the reason and the offending word but not
    // the full wording.
    EXPECT_NE(got.error().message.find(c.says), std::string::npos)
        << c.text << ": " << got.error().message;
  }
}

TEST(MenuText, ActionsAreNamedBothWays) {
  // Turning an action into its name and back must give the same action. A sample is enough here to
  // cover one-word and several-word names.
  for (MenuAction a : {MenuAction::About, MenuAction::Quit, MenuAction::SelectAll,
                       MenuAction::ToggleFullScreen, MenuAction::HideOthers}) {
    EXPECT_EQ(shell::action_from_name(shell::action_name(a)), a);
  }
  EXPECT_EQ(shell::action_name(MenuAction::SelectAll), "select_all");
  // An action that does nothing has no name to be asked for, and names are matched with their
  // case, so "Quit" is not "quit".
  EXPECT_EQ(shell::action_from_name("none"), std::nullopt);
  EXPECT_EQ(shell::action_from_name("Quit"), std::nullopt);
}

// Shows items as a desktop would that offers neither Services nor Hide Others, and turns what is
// left into titles, with "-" for a separator.
std::vector<std::string> shown_titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  const auto offered = [](MenuAction a) {
    return a != MenuAction::Services && a != MenuAction::HideOthers;
  };
  // The result holds pointers into the given items, so those must outlive the loop; the parameter
  // refers to a list that lives for the whole call.
  for (const MenuItem* item : shell::shown_items(items, offered)) {
    out.push_back(item->kind == MenuItem::Kind::Separator ? "-" : item->title);
  }
  return out;
}

TEST(MenuText, ActionsThatAreNotOfferedLeaveNoStraySeparators) {
  auto menu = shell::standard_menu(mirovane_package());
  ASSERT_TRUE(menu.has_value());
  // Without Services the lines around it would meet, so one goes. Hide Others disappears beside
  // Hide Mirovane, and the line before Quit stays because there is still something on both sides.
  EXPECT_EQ(
      shown_titles(menu->submenus[0].items),
      (std::vector<std::string>{"About Mirovane", "-", "Hide Mirovane", "-", "Quit Mirovane"}));
  // Nothing in Edit is dropped, so its six actions and the separator all remain.
  EXPECT_EQ(shown_titles(menu->submenus[2].items).size(), 7u);

  auto sep = [] { return MenuItem{.kind = MenuItem::Kind::Separator}; };
  auto services = [] { return MenuItem{.title = "S", .action = MenuAction::Services}; };
  auto plain = [](const char* t) { return MenuItem{.title = t}; };
  // Only separators that the dropping leaves leading, trailing or doubled go.
  EXPECT_EQ(
      shown_titles({services(), sep(), plain("a"), sep(), services(), sep(), plain("b"), sep()}),
      (std::vector<std::string>{"a", "-", "b"}));
  // Nothing is dropped from this list, so its leading, doubled and trailing separators are taken
  // as meant and kept.
  EXPECT_EQ(shown_titles({sep(), plain("a"), sep(), sep()}),
            (std::vector<std::string>{"-", "a", "-", "-"}));
  // Dropping the last remaining item gives an empty list, not a failure.
  EXPECT_TRUE(shown_titles({services()}).empty());
}

// ---------------------------------------------------------------- page menu objects

std::shared_ptr<MenuObject> make(MenuObject::Type type, std::string text = "",
                                 std::string id = "") {
  // Sets just type, text and id and leaves the rest of the spec at its defaults. Tests that need a
  // checked state or a shortcut fill a spec themselves.
  MenuObject::Spec spec;
  spec.type = type;
  spec.text = std::move(text);
  spec.id = std::move(id);
  return MenuObject::make(std::move(spec));
}

using Type = MenuObject::Type;

TEST(MenuObjects, SubmenusAndItemsSitInOneMenuAtATimeAndNoMenuHoldsItself) {
  auto bar = make(Type::Menu);
  auto file = make(Type::Submenu, "&File");
  auto inner = make(Type::Submenu, "Recent");
  auto item = make(Type::Item, "Open");
  // Builds the chain bar, file, inner, item, which the refusals below rely on: each child already
  // has a parent, and file is an ancestor of inner.
  ASSERT_TRUE(bar->append(file).has_value());
  ASSERT_TRUE(file->append(inner).has_value());
  ASSERT_TRUE(inner->append(item).has_value());

  struct Case {
    std::shared_ptr<MenuObject> parent, child;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {file, item, "in a menu already"},
           {inner, file, "into itself"},
           {inner, inner, "into itself"},
           {file, make(Type::Menu), "a menu cannot be put into another menu"},
           {item, make(Type::Item, "x"), "a menu item holds no items"},
           {make(Type::Separator), make(Type::Item, "x"), "a separator holds no items"},
       }) {
    // Each refusal must leave the tree as it was, because the next case and the checks after the
    // loop use the same objects.
    auto r = c.parent->append(c.child);
    ASSERT_FALSE(r.has_value()) << c.says;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
  }

  // Removed, it may go elsewhere.
  ASSERT_TRUE(inner->remove(item).has_value());
  // The item is no longer in this submenu, so removing it a second time is an error.
  EXPECT_FALSE(inner->remove(item).has_value());
  // Position 0 puts the item ahead of the submenu that is already there, which the order of the
  // list below confirms.
  EXPECT_TRUE(file->insert(item, 0).has_value());
  auto items = file->as_items();
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].title, "Open");
  EXPECT_EQ((*items)[1].kind, MenuItem::Kind::Submenu);
  // With two items, position 3 lies beyond the end and is refused rather than moved back to it.
  EXPECT_FALSE(file->insert(make(Type::Item, "late"), 3).has_value());
}

TEST(MenuObjects, SubmenusNestOnlySoDeep) {
  // A chain of the deepest allowed nesting, built from the bottom and from
  // the top: either way one more level is refused.
  auto root = make(Type::Menu);
  std::shared_ptr<MenuObject> top = make(Type::Submenu, "1");
  std::shared_ptr<MenuObject> bottom = top;
  // The first submenu counts as level 1, so the loop starts at 2 and bottom ends as the submenu on
  // the deepest allowed level.
  for (std::size_t level = 2; level <= MenuObject::kMaxDepth; ++level) {
    auto next = make(Type::Submenu, std::to_string(level));
    ASSERT_TRUE(bottom->append(next).has_value()) << level;
    bottom = next;
  }
  // The menu on top is not counted as a level, otherwise a chain of full depth could not be put
  // into it.
  ASSERT_TRUE(root->append(top).has_value());
  // A plain item adds no level either, so the deepest submenu can still hold one.
  ASSERT_TRUE(bottom->append(make(Type::Item, "leaf")).has_value());
  auto deeper = bottom->append(make(Type::Submenu, "too deep"));
  ASSERT_FALSE(deeper.has_value());
  EXPECT_NE(deeper.error().message.find("nested at most 16 deep"), std::string::npos);

  // A detached chain that fits alone is refused where it would go too deep.
  auto pair = make(Type::Submenu, "a");
  // The pair is two levels by itself. Under the deepest submenu it would exceed the limit, while
  // directly in the menu it reaches only level 2, so the check has to count the levels a submenu
  // brings along.
  ASSERT_TRUE(pair->append(make(Type::Submenu, "b")).has_value());
  EXPECT_FALSE(bottom->append(pair).has_value());
  EXPECT_TRUE(root->append(pair).has_value());
}

// Reading or setting a property that a kind does not have gives an error instead of a default
// value or a silent no-op.
TEST(MenuObjects, EachKindHasOnlyItsOwnState) {
  auto menu = make(Type::Menu);
  auto separator = make(Type::Separator);
  auto item = make(Type::Item, "Go");
  auto check = make(Type::Check, "On");
  auto submenu = make(Type::Submenu, "Sub");

  EXPECT_FALSE(menu->text().has_value());
  EXPECT_FALSE(separator->set_text("x").has_value());
  EXPECT_FALSE(separator->enabled().has_value());
  EXPECT_FALSE(item->checked().has_value());
  EXPECT_FALSE(submenu->set_accelerator(cmd("S")).has_value());
  EXPECT_FALSE(item->set_icon(shell::MenuIcon{1, 1, {0, 0, 0, 0}}).has_value());
  // Even clearing the icon is refused on a plain item, because the kind is what decides and not
  // the value.
  EXPECT_EQ(item->set_icon(std::nullopt).error().message, "a menu item has no icon");

  // A submenu can be disabled as a whole although it has no shortcut.
  ASSERT_TRUE(submenu->set_enabled(false).has_value());
  // The result is compared directly with the value; a failed result would not be equal to it.
  EXPECT_EQ(submenu->enabled(), false);
  ASSERT_TRUE(check->set_checked(true).has_value());
  EXPECT_EQ(check->checked(), true);
  ASSERT_TRUE(item->set_text("Go &on").has_value());
  EXPECT_EQ(item->text(), "Go &on");
}

TEST(MenuObjects, OnlyAMenuOfSubmenusIsABarAndSnapshotsCarryEverything) {
  auto bar = make(Type::Menu, "", "main-bar");
  auto tools = make(Type::Submenu, "&Tools", "tools");
  // The check item gets every field a snapshot has to carry, so that a field lost on the way shows
  // below.
  MenuObject::Spec run{
      .type = Type::Check, .text = "&Run", .id = "run", .checked = true, .accelerator = cmd("R")};
  auto check = MenuObject::make(run);
  ASSERT_TRUE(tools->append(check).has_value());
  ASSERT_TRUE(tools->append(make(Type::Separator)).has_value());
  ASSERT_TRUE(bar->append(tools).has_value());
  const shell::AboutInfo about{"Mirovane", "0.1.0", std::nullopt, std::nullopt};

  // The snapshot is plain data taken from the live objects at this moment, together with the about
  // data passed in.
  auto menu = bar->as_menu_bar(about);
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  EXPECT_EQ(menu->id, "main-bar");
  EXPECT_EQ(menu->about, about);
  ASSERT_EQ(menu->submenus.size(), 1u);
  const Submenu& s = menu->submenus[0];
  EXPECT_EQ(s.title, "&Tools");
  EXPECT_EQ(s.id, "tools");
  // The serial ties an entry of the snapshot to the live object it was taken from, since the
  // snapshot holds no pointer to it.
  EXPECT_EQ(s.object, tools->serial());
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].kind, MenuItem::Kind::Check);
  EXPECT_TRUE(s.items[0].checked);
  EXPECT_EQ(s.items[0].accelerator, cmd("R"));
  EXPECT_EQ(s.items[0].id, "run");
  EXPECT_EQ(s.items[0].object, check->serial());
  EXPECT_EQ(s.items[1].kind, MenuItem::Kind::Separator);

  // A menu may hold loose items, and appending one succeeds. It is the rendering as a bar that
  // refuses them.
  ASSERT_TRUE(bar->append(make(Type::Item, "loose")).has_value());
  auto refused = bar->as_menu_bar(about);
  ASSERT_FALSE(refused.has_value());
  // The position in the message counts from zero: the submenu is item 0 and the loose item is item
  // 1.
  EXPECT_EQ(refused.error().message, "a menu bar holds only submenus, and item 1 is a menu item");
  // A submenu is refused as a bar whatever it holds; the call needs an object of type Menu.
  EXPECT_FALSE(tools->as_menu_bar(about).has_value());
}

TEST(MenuObjects, AnObjectLivesWhileAMenuHoldsItAndIsFoundByItsSerial) {
  auto menu = make(Type::Menu);
  std::uint64_t serial = 0;
  {
    // The local pointer ends with this block, so afterwards the menu is the one owner of the item.
    auto item = make(Type::Item, "kept");
    serial = item->serial();
    ASSERT_TRUE(menu->append(item).has_value());
  }
  // The lookup returns an owning pointer, or null when no object with this serial is alive.
  auto found = MenuObject::by_serial(serial);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text(), "kept");
  ASSERT_TRUE(menu->remove(found).has_value());
  // The menu has let go of the item, so this drops the last reference, and the lookup by serial
  // must then come back empty. The lookup itself must therefore not keep objects alive.
  found.reset();
  EXPECT_FALSE(MenuObject::by_serial(serial));
}

// ---------------------------------------------------------------- menu commands

class MenuCommands : public ::testing::Test {
 protected:
  MenuCommands() : app_(std::make_shared<testing_support::FakeBackend>()) {
    // The callback is what the commands use to report a change to a menu. Counting it lets tests
    // tell changes from reads.
    shell::add_menu_object_commands(registry_, [this](const shell::AppHandle&) { ++changes_; });
  }

  // Adds the "menu." prefix and runs the command as the local main window. A misspelt name gives a
  // failed result that the calling test notices.
  shell::Result<json> call(const std::string& command, const json& args) {
    const shell::BuiltinCommand* fn = registry_.find("menu." + command);
    if (!fn) return shell::fail("no command menu." + command);
    return (*fn)(args, testing_support::local_main(), app_);
  }
  // For commands that return a resource id. On failure the test is marked as failed and 0 is
  // returned, so the caller can go on without reading a missing value.
  std::uint64_t make_ok(const std::string& command, const json& args) {
    auto r = call(command, args);
    EXPECT_TRUE(r.has_value()) << command << ": " << (r ? "" : r.error().message);
    return r && r->is_number_unsigned() ? r->get<std::uint64_t>() : 0;
  }
  // The reverse of make_ok: success marks the test as failed, and the empty text returned then
  // will not contain any expected reason.
  std::string error_of(const std::string& command, const json& args) {
    auto r = call(command, args);
    EXPECT_FALSE(r.has_value()) << command << " " << args.dump();
    return r ? "" : r.error().message;
  }

  shell::CommandRegistry registry_;
  shell::AppHandle app_;
  int changes_ = 0;
};

TEST_F(MenuCommands, MakeReadAndChangeItemsByTheirIds) {
  const auto item = make_ok("create_item", {{"text", "Hello &World"}, {"id", "hello"}});
  EXPECT_EQ(call("text", {{"rid", item}}), json("Hello &World"));
  // Setters answer with null, so a page gets an empty result and no copy of the object.
  EXPECT_EQ(call("set_text", {{"rid", item}, {"text", "Bye"}}), json(nullptr));
  EXPECT_EQ(call("text", {{"rid", item}}), json("Bye"));
  EXPECT_EQ(call("is_enabled", {{"rid", item}}), json(true));
  EXPECT_EQ(call("set_enabled", {{"rid", item}, {"enabled", false}}), json(nullptr));
  EXPECT_EQ(call("is_enabled", {{"rid", item}}), json(false));
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", "Command+B"}}), json(nullptr));
  // A null accelerator removes the shortcut; it is a valid argument and not a missing one.
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", nullptr}}), json(nullptr));

  const auto check = make_ok("create_check_item", {{"text", "On"}, {"checked", true}});
  EXPECT_EQ(call("is_checked", {{"rid", check}}), json(true));
  EXPECT_EQ(call("set_checked", {{"rid", check}, {"checked", false}}), json(nullptr));
  EXPECT_EQ(call("is_checked", {{"rid", check}}), json(false));
  // Each change above told the backend once; reads tell it nothing.
  EXPECT_EQ(changes_, 5);
}

TEST_F(MenuCommands, BuildsAMenuOfSubmenusThatRendersAsABar) {
  const auto quit =
      make_ok("create_item", {{"text", "&Quit"}, {"action", "quit"}, {"accelerator", "Command+Q"}});
  const auto sep = make_ok("create_separator", json::object());
  const auto open = make_ok("create_item", {{"text", "&Open"}, {"id", "open"}});
  // The children are given by id and keep the order of the array, so open comes before the
  // separator, and quit follows through the append below.
  const auto file = make_ok("create_submenu", {{"text", "&File"}, {"items", {open, sep}}});
  EXPECT_EQ(call("append", {{"rid", file}, {"item", quit}}), json(nullptr));
  const auto bar = make_ok("create_menu", {{"items", {file}}});

  // Goes from the page's id to the object behind it, because the commands themselves offer no
  // snapshot to compare.
  auto object = shell::find_menu_object(shell::ResourceTable::of(app_), bar);
  ASSERT_TRUE(object.has_value());
  auto menu = (*object)->as_menu_bar({});
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->submenus.size(), 1u);
  const auto& items = menu->submenus[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "open");
  EXPECT_EQ(items[1].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(items[2].action, MenuAction::Quit);
  EXPECT_EQ(items[2].accelerator, cmd("Q"));

  // Released by the page, the items live on in the menu.
  ASSERT_TRUE(shell::ResourceTable::of(app_).close(open).has_value());
  EXPECT_NE(error_of("text", {{"rid", open}}).find("no resource with id"), std::string::npos);
  // The bar still has its one submenu, and the first item in it is the one whose id was closed.
  EXPECT_EQ((*object)->as_items()->size(), 1u);
  EXPECT_EQ((*object)->as_items()->front().items.front().title, "&Open");
}

TEST_F(MenuCommands, AppendingSeveralIsAllOrNothing) {
  const auto submenu = make_ok("create_submenu", {{"text", "S"}});
  const auto a = make_ok("create_item", {{"text", "a"}});
  const auto b = make_ok("create_item", {{"text", "b"}});
  // The first a and b go in, then the repeated a is refused. Both have to come out again, which
  // the size check and the later append confirm.
  EXPECT_NE(error_of("append", {{"rid", submenu}, {"items", {a, b, a}}}).find("in a menu already"),
            std::string::npos);
  // The id 999 belongs to nothing, so the call fails on the list itself and the valid a next to it
  // stays free.
  EXPECT_NE(error_of("append", {{"rid", submenu}, {"items", {a, 999}}}).find("argument 'items'"),
            std::string::npos);
  auto object = shell::find_menu_object(shell::ResourceTable::of(app_), submenu);
  EXPECT_EQ((*object)->size(), 0u);
  // Both are free again.
  EXPECT_EQ(call("append", {{"rid", submenu}, {"items", {b, a}}}), json(nullptr));
  // The second order, b before a, is kept, so nothing of the earlier attempts influences the
  // positions.
  EXPECT_EQ((*object)->as_items()->front().title, "b");
  // A failed create leaves nothing behind either.
  const auto c = make_ok("create_item", {{"text", "c"}});
  // The same item twice fails a create just as it fails an append. The item must be free
  // afterwards, or the append to the other submenu below would be refused.
  EXPECT_FALSE(call("create_submenu", {{"text", "T"}, {"items", {c, c}}}).has_value());
  const auto other = make_ok("create_submenu", {{"text", "U"}});
  EXPECT_EQ(call("append", {{"rid", other}, {"item", c}}), json(nullptr));
}

TEST_F(MenuCommands, IconItemsTakeTheirPictureFromAnImage) {
  // Two pixels by one, with four bytes each, make the eight bytes. All differ, so swapped channels
  // or pixels would be noticed.
  auto image = shell::Image::make(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(image.has_value());
  // The image is put into the same table that holds the page's menu objects, so the create command
  // can find it by number.
  const auto image_rid = shell::ResourceTable::of(app_).add(*image);
  const auto item = make_ok("create_icon_item", {{"text", "Pic"}, {"icon", image_rid}});
  const auto submenu = make_ok("create_submenu", {{"text", "S"}, {"items", {item}}});
  auto object = shell::find_menu_object(shell::ResourceTable::of(app_), submenu);
  auto items = (*object)->as_items();
  ASSERT_TRUE(items.has_value());
  ASSERT_TRUE(items->front().icon.has_value());
  // A picture this small is taken over unchanged, in size and in bytes.
  EXPECT_EQ(*items->front().icon, (shell::MenuIcon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}));

  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", nullptr}}), json(nullptr));
  // A fresh snapshot is needed here; the one taken before holds copies and would still show the
  // old icon.
  EXPECT_FALSE((*object)->as_items()->front().icon.has_value());
  // Ids of images and menu objects share one table, so a valid id of the wrong kind has to be
  // refused with its own message, here and in the opposite direction below.
  EXPECT_NE(error_of("set_icon", {{"rid", item}, {"icon", submenu}}).find("not an image"),
            std::string::npos);
  EXPECT_NE(error_of("text", {{"rid", image_rid}}).find("is an image, not a menu or menu item"),
            std::string::npos);
}

TEST_F(MenuCommands, BadArgumentsAreNamed) {
  const auto item = make_ok("create_item", {{"text", "x"}});
  const auto sep = make_ok("create_separator", json::object());
  struct Case {
    const char* command;
    json args;
    const char* says;
  };
  // The cases go through wrong types, missing arguments, unknown names and ids, and properties
  // that a kind lacks. Each message has to name the argument or the reason, as a page has nothing
  // else to go by.
  for (const Case& c : std::vector<Case>{
           {"create_item", json::object(), "argument 'text' is missing"},
           {"create_item", {{"text", 5}}, "argument 'text' must be a string"},
           {"create_item", json::array(), "the arguments must be an object"},
           {"create_item", {{"text", "x"}, {"action", "explode"}}, "names no standard action"},
           {"create_item", {{"text", "x"}, {"accelerator", "Hyper+Q"}}, "unknown modifier"},
           {"create_item", {{"text", "x"}, {"enabled", "yes"}}, "'enabled' must be true or false"},
           {"create_check_item",
            {{"text", "x"}, {"checked", 1}},
            "'checked' must be true or false"},
           {"create_submenu", {{"text", "x"}, {"items", 3}}, "must be an array of resource ids"},
           {"create_menu", {{"id", 7}}, "argument 'id' must be a string"},
           {"text", json::object(), "argument 'rid' is missing"},
           {"text", {{"rid", -1}}, "resource id"},
           {"text", {{"rid", 424242}}, "no resource with id 424242"},
           {"text", {{"rid", sep}}, "a separator has no text"},
           {"append", {{"rid", item}, {"item", sep}}, "a menu item holds no items"},
           {"append", {{"rid", item}}, "give either argument 'item' or argument 'items'"},
           {"insert", {{"rid", item}, {"item", sep}}, "argument 'position' is missing"},
           {"remove", {{"rid", item}, {"item", 0}}, "argument 'item'"},
           {"set_checked", {{"rid", item}, {"checked", true}}, "has no checked state"},
           {"set_enabled", {{"rid", item}}, "argument 'enabled' is missing"},
       }) {
    const std::string error = error_of(c.command, c.args);
    // The arguments are printed with the failure, since several cases run the same command.
    EXPECT_NE(error.find(c.says), std::string::npos)
        << c.command << " " << c.args.dump() << ": " << error;
  }
  // A refused call must not report a change, and the two items created at the start do not count
  // as one.
  EXPECT_EQ(changes_, 0);
}

}  // namespace

// Each icon item keeps its own pixels: a large picture is reduced to menu
// size first, keeping its proportions and its colours.
TEST_F(MenuCommands, LargeIconPicturesAreReducedToMenuSize) {
  // Twice as wide as high, so that a reduction that ignored the proportions would show in the
  // result.
  constexpr std::uint32_t w = 512, h = 256;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // One opaque colour for all pixels, so that skipping pixels or averaging them gives the same
    // value and the check does not depend on the method.
    pixels[i] = 200, pixels[i + 1] = 10, pixels[i + 2] = 30, pixels[i + 3] = 255;
  }
  auto image = shell::Image::make(w, h, std::move(pixels));
  ASSERT_TRUE(image.has_value());
  const auto image_rid = shell::ResourceTable::of(app_).add(*image);
  const auto item = make_ok("create_icon_item", {{"text", "Big"}, {"icon", image_rid}});
  const auto submenu = make_ok("create_submenu", {{"text", "S"}, {"items", {item}}});
  // Reads the icon through the submenu's snapshot, the form in which a menu is handed on for
  // showing.
  auto items = (*shell::find_menu_object(shell::ResourceTable::of(app_), submenu))->as_items();
  ASSERT_TRUE(items.has_value());
  const auto& icon = *items->front().icon;
  // The longer side comes down from 512 to 64, a factor of 8, and the same factor takes 256 to 32.
  EXPECT_EQ(icon.width, 64u);
  EXPECT_EQ(icon.height, 32u);
  // Four bytes for each of 64 by 32 pixels are 8192. This is asserted because the next line reads
  // the first four bytes.
  ASSERT_EQ(icon.rgba.size(), 64u * 32 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.begin() + 4),
            (std::vector<std::uint8_t>{200, 10, 30, 255}));
}
