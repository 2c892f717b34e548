// Two applications in one process on the in-memory platform: each has its
// own menu objects, its own budget for them and its own serials.
#include <gtest/gtest.h>

#include "commands/budgets.hpp"
#include "headless_fixture.hpp"
#include "menu/menu_objects.hpp"

namespace {

using namespace core_tests;
using shell::MenuRegistry;

// A page's call in `app`'s main window: the parsed reply.
json call(HeadlessRuntime& app, const std::string& name, json args = json::object()) {
  return json::parse(app.call("main", {{"id", 1}, {"name", name}, {"args", std::move(args)}}));
}

json value(HeadlessRuntime& app, const std::string& name, json args = json::object()) {
  const json r = call(app, name, std::move(args));
  EXPECT_TRUE(r.value("ok", false)) << name << ": " << r.dump();
  return r.value("value", json());
}

// A menu bar of one submenu titled `title` holding one item; its rid.
json bar_of(HeadlessRuntime& app, const std::string& title) {
  const json item = value(app, "menu.create_item", {{"text", "Eins"}});
  const json submenu = value(app, "menu.create_submenu", {{"text", title}, {"items", {item}}});
  const json bar = value(app, "menu.create_menu", {{"items", {submenu}}});
  value(app, "menu.set_app_menu", {{"rid", bar}});
  return submenu;
}

class TwoApplications : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    first = app;
    first_main = main;
    start();
  }

  std::shared_ptr<HeadlessRuntime> first;
  std::shared_ptr<HeadlessWindow> first_main;
};

TEST_F(TwoApplications, HaveTheirOwnMenuBudgetAndSerials) {
  const json first_submenu = bar_of(*first, "Erste");
  // The first fills its budget; the three objects of its bar count too.
  std::size_t made = 3;
  json last;
  json refused;
  while (made <= shell::kMaxMenuObjects) {
    const json r = call(*first, "menu.create_item", {{"text", "Füller"}});
    if (!r.value("ok", false)) {
      refused = r;
      break;
    }
    last = r["value"];
    ++made;
  }
  EXPECT_EQ(made, shell::kMaxMenuObjects);
  EXPECT_EQ(refused.value("error", ""),
            "there may be at most 4096 menu objects; release menus and items that are no longer "
            "needed");

  // The second still makes its menus.
  bar_of(*app, "Zweite");
  EXPECT_TRUE(call(*app, "menu.create_item", {{"text", "mehr"}}).value("ok", false));

  // Putting an item into a menu makes no object, so the full one may.
  value(*first, "menu.append", {{"rid", first_submenu}, {"item", last}});
  first->run_pending();
  ASSERT_TRUE(first_main->bar && main->bar);
  ASSERT_EQ(first_main->bar->submenus.size(), 1u);
  ASSERT_EQ(main->bar->submenus.size(), 1u);
  const shell::Submenu& ours = first_main->bar->submenus[0];
  const shell::Submenu& theirs = main->bar->submenus[0];
  ASSERT_EQ(ours.items.size(), 2u);

  // Each numbers its own objects: the same serial names a different
  // object in each, and the first's later serials are unknown to the second.
  MenuRegistry& first_menus = MenuRegistry::of(first->handle());
  MenuRegistry& second_menus = MenuRegistry::of(app->handle());
  ASSERT_NE(&first_menus, &second_menus);
  EXPECT_EQ(ours.object, theirs.object);
  ASSERT_TRUE(first_menus.by_serial(ours.object));
  ASSERT_TRUE(second_menus.by_serial(theirs.object));
  EXPECT_EQ(first_menus.by_serial(ours.object)->text(), "Erste");
  EXPECT_EQ(second_menus.by_serial(theirs.object)->text(), "Zweite");

  const std::uint64_t filler = ours.items[1].object;
  ASSERT_TRUE(first_menus.by_serial(filler));
  EXPECT_EQ(first_menus.by_serial(filler)->text(), "Füller");
  EXPECT_FALSE(second_menus.by_serial(filler));
}

}  // namespace
