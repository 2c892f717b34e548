// The page's menu objects: what they may hold, their state, snapshots
// and lifetime.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "menu/menu_objects.hpp"
#include "menu_support.hpp"

namespace {

using shell::MenuItem;
using shell::MenuObject;
using shell::Submenu;
using testing_support::cmd;

using Type = MenuObject::Type;

// GoogleTest builds a new fixture for each test, so no menu object or serial carries over from one
// test to the next.
class MenuObjects : public ::testing::Test {
 protected:
  std::shared_ptr<MenuObject> make(Type type, std::string text = "", std::string id = "") {
    // Only these three fields are named, so the rest of the spec keeps its defaults; a test that
    // needs more, such as an accelerator, builds the spec itself.
    return registry->make({.type = type, .text = std::move(text), .id = std::move(id)});
  }

  std::shared_ptr<shell::MenuRegistry> registry = std::make_shared<shell::MenuRegistry>();
};

TEST_F(MenuObjects, SubmenusAndItemsSitInOneMenuAtATimeAndNoMenuHoldsItself) {
  auto bar = make(Type::Menu);
  auto file = make(Type::Submenu, "&File");
  auto inner = make(Type::Submenu, "Recent");
  auto item = make(Type::Item, "Open");
  ASSERT_TRUE(bar->append(file).has_value());
  ASSERT_TRUE(file->append(inner).has_value());
  ASSERT_TRUE(inner->append(item).has_value());

  // The chain at this point is bar > file > inner > item, and each case breaks a rule against it.
  // For example, item sits in inner, so file may not take it, and file holds inner, so inner may
  // not take file.
  struct Case {
    std::shared_ptr<MenuObject> parent, child;
    const char* says;
  };
  // Both file and inner have a parent already, yet their cases expect "into itself": a loop is
  // reported ahead of the simpler complaint. In the last case nothing here holds on to the second
  // registry, only the item it made.
  for (const Case& c : std::vector<Case>{
           {file, item, "in a menu already"},
           {inner, file, "into itself"},
           {inner, inner, "into itself"},
           {file, make(Type::Menu), "a menu cannot be put into another menu"},
           {item, make(Type::Item, "x"), "a menu item holds no items"},
           {make(Type::Separator), make(Type::Item, "x"), "a separator holds no items"},
           {file, std::make_shared<shell::MenuRegistry>()->make({.text = "x"}),
            "the item belongs to another application"},
       }) {
    auto r = c.parent->append(c.child);
    // The assertion ends the test on a success, so the error below is read only where there is
    // one.
    ASSERT_FALSE(r.has_value()) << c.says;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
  }

  // Removed, it may go elsewhere.
  ASSERT_TRUE(inner->remove(item).has_value());
  // The first removal took the item out, so a second one is an error and not a silent success.
  EXPECT_FALSE(inner->remove(item).has_value());
  EXPECT_TRUE(file->insert(item, 0).has_value());
  auto items = file->as_items();
  ASSERT_TRUE(items.has_value());
  // The two entries are the item now at 0 and inner pushed to 1. The children that file refused in
  // the table left nothing behind.
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].title, "Open");
  EXPECT_EQ((*items)[1].kind, MenuItem::Kind::Submenu);
  // With two entries the end position is 2, so 3 is refused rather than moved back to the end.
  EXPECT_FALSE(file->insert(make(Type::Item, "late"), 3).has_value());
}

TEST_F(MenuObjects, SubmenusNestOnlySoDeep) {
  // A chain of the deepest allowed nesting, built from the bottom and from
  // the top: either way one more level is refused.
  auto root = make(Type::Menu);
  std::shared_ptr<MenuObject> top = make(Type::Submenu, "1");
  std::shared_ptr<MenuObject> bottom = top;
  // The submenu titled "1" is level 1 and the loop adds the levels from 2 up to the limit, each
  // under the one before.
  for (std::size_t level = 2; level <= MenuObject::kMaxDepth; ++level) {
    auto next = make(Type::Submenu, std::to_string(level));
    ASSERT_TRUE(bottom->append(next).has_value()) << level;
    bottom = next;
  }
  // The whole chain still fits under root, so the menu at the top does not count as a level.
  ASSERT_TRUE(root->append(top).has_value());
  // A plain item does not count either and may sit in the deepest submenu.
  ASSERT_TRUE(bottom->append(make(Type::Item, "leaf")).has_value());
  auto deeper = bottom->append(make(Type::Submenu, "too deep"));
  ASSERT_FALSE(deeper.has_value());
  EXPECT_NE(deeper.error().message.find("nested at most 16 deep"), std::string::npos);

  // A detached chain that fits alone is refused where it would go too deep.
  auto pair = make(Type::Submenu, "a");
  ASSERT_TRUE(pair->append(make(Type::Submenu, "b")).has_value());
  EXPECT_FALSE(bottom->append(pair).has_value());
  // Accepting the same pair here also shows that the refused append above did not leave it marked
  // as held by a menu.
  EXPECT_TRUE(root->append(pair).has_value());
}

TEST_F(MenuObjects, EachKindHasOnlyItsOwnState) {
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
  // Even clearing an icon is refused on a kind that has none, and the message names the kind.
  EXPECT_EQ(item->set_icon(std::nullopt).error().message, "a menu item has no icon");

  ASSERT_TRUE(submenu->set_enabled(false).has_value());
  EXPECT_EQ(submenu->enabled(), false);
  ASSERT_TRUE(check->set_checked(true).has_value());
  EXPECT_EQ(check->checked(), true);
  ASSERT_TRUE(item->set_text("Go &on").has_value());
  EXPECT_EQ(item->text(), "Go &on");
}

TEST_F(MenuObjects, OnlyAMenuOfSubmenusIsABarAndSnapshotsCarryEverything) {
  auto bar = make(Type::Menu, "", "main-bar");
  auto tools = make(Type::Submenu, "&Tools", "tools");
  // The fields set here are the ones the snapshot checks below look for one by one.
  MenuObject::Spec run{
      .type = Type::Check, .text = "&Run", .id = "run", .checked = true, .accelerator = cmd("R")};
  auto check = registry->make(run);
  ASSERT_TRUE(tools->append(check).has_value());
  ASSERT_TRUE(tools->append(make(Type::Separator)).has_value());
  ASSERT_TRUE(bar->append(tools).has_value());
  const shell::AboutInfo about{"Mirovane", "0.1.0", std::nullopt, std::nullopt};

  auto menu = bar->as_menu_bar(about);
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  EXPECT_EQ(menu->id, "main-bar");
  EXPECT_EQ(menu->about, about);
  ASSERT_EQ(menu->submenus.size(), 1u);
  const Submenu& s = menu->submenus[0];
  EXPECT_EQ(s.title, "&Tools");
  EXPECT_EQ(s.id, "tools");
  // The snapshot is plain data; the serial is what leads from an entry back to its live object.
  EXPECT_EQ(s.object, tools->serial());
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].kind, MenuItem::Kind::Check);
  EXPECT_TRUE(s.items[0].checked);
  EXPECT_EQ(s.items[0].accelerator, cmd("R"));
  EXPECT_EQ(s.items[0].id, "run");
  EXPECT_EQ(s.items[0].object, check->serial());
  EXPECT_EQ(s.items[1].kind, MenuItem::Kind::Separator);

  ASSERT_TRUE(bar->append(make(Type::Item, "loose")).has_value());
  auto refused = bar->as_menu_bar(about);
  ASSERT_FALSE(refused.has_value());
  // Positions in the message count from zero: the submenu is item 0 and the loose item, appended
  // after it, is item 1.
  EXPECT_EQ(refused.error().message, "a menu bar holds only submenus, and item 1 is a menu item");
  EXPECT_FALSE(tools->as_menu_bar(about).has_value());
}

TEST_F(MenuObjects, AnObjectLivesWhileAMenuHoldsItAndIsFoundByItsSerial) {
  auto menu = make(Type::Menu);
  std::uint64_t serial = 0;
  {
    // This pointer ends with the block, so from then on the menu alone keeps the item alive.
    auto item = make(Type::Item, "kept");
    serial = item->serial();
    ASSERT_TRUE(menu->append(item).has_value());
  }
  auto found = registry->by_serial(serial);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text(), "kept");
  ASSERT_TRUE(menu->remove(found).has_value());
  // The menu has let go of the item, which makes this the last owner. The lookup below then finds
  // nothing, so the registry itself keeps no object alive.
  found.reset();
  EXPECT_FALSE(registry->by_serial(serial));
}

}  // namespace
