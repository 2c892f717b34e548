// The page's menu commands over the menu objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "menu/menu_commands.hpp"
#include "headless_app.hpp"
#include "image/image.hpp"
#include "menu/menu_objects.hpp"
#include "menu_support.hpp"

namespace {

using nlohmann::json;
using shell::MenuAction;
using shell::MenuItem;
using testing_support::cmd;

// Calls the commands by name through a registry, with the JSON arguments a page would send and
// from a local main window. Objects are known by the numeric resource ids that the create commands
// return, and the tests look behind those ids through the application's resource table.
class MenuCommands : public ::testing::Test {
 protected:
  MenuCommands() : app_(testing_support::headless_app()->handle()) {
    shell::add_menu_object_commands(registry_, [this](const shell::AppHandle&) { ++changes_; });
  }

  // Takes the name without its "menu." prefix. An unknown command comes back as an error like a
  // refused call, so a misspelt name fails the test with a message and does not dereference null.
  shell::Result<json> call(const std::string& command, const json& args) {
    const shell::BuiltinCommand* fn = registry_.find("menu." + command);
    if (!fn) return shell::fail("no command menu." + command);
    return (*fn)(args, testing_support::local_main(), app_);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. After a failure it gives 0 and the test goes on; the type check
  // keeps get from throwing on a reply that is not an id.
  std::uint64_t make_ok(const std::string& command, const json& args) {
    auto r = call(command, args);
    EXPECT_TRUE(r.has_value()) << command << ": " << (r ? "" : r.error().message);
    return r && r->is_number_unsigned() ? r->get<std::uint64_t>() : 0;
  }
  // Gives an empty text when the call succeeds by mistake, so the caller's search for a phrase
  // fails too.
  std::string error_of(const std::string& command, const json& args) {
    auto r = call(command, args);
    EXPECT_FALSE(r.has_value()) << command << " " << args.dump();
    return r ? "" : r.error().message;
  }

  shell::CommandRegistry registry_;
  shell::AppHandle app_;
  // How often the commands reported a change through the callback given at registration.
  int changes_ = 0;
};

TEST_F(MenuCommands, MakeReadAndChangeItemsByTheirIds) {
  const auto item = make_ok("create_item", {{"text", "Hello &World"}, {"id", "hello"}});
  EXPECT_EQ(call("text", {{"rid", item}}), json("Hello &World"));
  EXPECT_EQ(call("set_text", {{"rid", item}, {"text", "Bye"}}), json(nullptr));
  EXPECT_EQ(call("text", {{"rid", item}}), json("Bye"));
  EXPECT_EQ(call("is_enabled", {{"rid", item}}), json(true));
  EXPECT_EQ(call("set_enabled", {{"rid", item}, {"enabled", false}}), json(nullptr));
  EXPECT_EQ(call("is_enabled", {{"rid", item}}), json(false));
  EXPECT_EQ(call("set_accelerator", {{"rid", item}, {"accelerator", "Command+B"}}), json(nullptr));
  // A null accelerator is accepted, and it counts as a change of its own.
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
  const auto file = make_ok("create_submenu", {{"text", "&File"}, {"items", {open, sep}}});
  // Quit was made first but is added last, so the order checked below, open, separator, quit,
  // comes from the adding and not from the making.
  EXPECT_EQ(call("append", {{"rid", file}, {"item", quit}}), json(nullptr));
  const auto bar = make_ok("create_menu", {{"items", {file}}});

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
  // Closing takes the id out of the table, so commands can no longer reach the item, while the
  // submenu keeps it alive.
  EXPECT_NE(error_of("text", {{"rid", open}}).find("no resource with id"), std::string::npos);
  EXPECT_EQ((*object)->as_items()->size(), 1u);
  // The bar's only entry is the File submenu, and its first item still has its title, ampersand
  // included.
  EXPECT_EQ((*object)->as_items()->front().items.front().title, "&Open");
}

TEST_F(MenuCommands, AppendingSeveralIsAllOrNothing) {
  const auto submenu = make_ok("create_submenu", {{"text", "S"}});
  const auto a = make_ok("create_item", {{"text", "a"}});
  const auto b = make_ok("create_item", {{"text", "b"}});
  // The first a and b could be added; only the second a is refused, being in the menu by then. The
  // whole call has to be undone, or a and b would stay behind.
  EXPECT_NE(error_of("append", {{"rid", submenu}, {"items", {a, b, a}}}).find("in a menu already"),
            std::string::npos);
  // Here a is valid and 999 names no resource, so the bad id must be found without leaving a in
  // the submenu.
  EXPECT_NE(error_of("append", {{"rid", submenu}, {"items", {a, 999}}}).find("argument 'items'"),
            std::string::npos);
  auto object = shell::find_menu_object(shell::ResourceTable::of(app_), submenu);
  EXPECT_EQ((*object)->size(), 0u);
  // Both are free again.
  EXPECT_EQ(call("append", {{"rid", submenu}, {"items", {b, a}}}), json(nullptr));
  // Adding b and a in this order also shows that the list order is kept.
  EXPECT_EQ((*object)->as_items()->front().title, "b");
  // A failed create leaves nothing behind either.
  const auto c = make_ok("create_item", {{"text", "c"}});
  EXPECT_FALSE(call("create_submenu", {{"text", "T"}, {"items", {c, c}}}).has_value());
  const auto other = make_ok("create_submenu", {{"text", "U"}});
  // Works only if c was let go when the creation of T failed; otherwise it would be refused as in
  // a menu already.
  EXPECT_EQ(call("append", {{"rid", other}, {"item", c}}), json(nullptr));
}

TEST_F(MenuCommands, IconItemsTakeTheirPictureFromAnImage) {
  // Two pixels of four bytes each. A picture this small reaches the item unchanged.
  auto image = shell::Image::make(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(image.has_value());
  const auto image_rid = shell::ResourceTable::of(app_).add(*image);
  const auto item = make_ok("create_icon_item", {{"text", "Pic"}, {"icon", image_rid}});
  const auto submenu = make_ok("create_submenu", {{"text", "S"}, {"items", {item}}});
  auto object = shell::find_menu_object(shell::ResourceTable::of(app_), submenu);
  auto items = (*object)->as_items();
  ASSERT_TRUE(items.has_value());
  ASSERT_TRUE(items->front().icon.has_value());
  EXPECT_EQ(*items->front().icon, (shell::MenuIcon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}));

  EXPECT_EQ(call("set_icon", {{"rid", item}, {"icon", nullptr}}), json(nullptr));
  // The items are read anew from the submenu, which shows that the change made through the item's
  // id reaches the menu holding it.
  EXPECT_FALSE((*object)->as_items()->front().icon.has_value());
  // Images and menu objects share one table of ids, so an id can exist and still be of the wrong
  // kind. Both directions are tried: a submenu given as an icon, and an image asked for its text.
  EXPECT_NE(error_of("set_icon", {{"rid", item}, {"icon", submenu}}).find("not an image"),
            std::string::npos);
  EXPECT_NE(error_of("text", {{"rid", image_rid}}).find("is an image, not a menu or menu item"),
            std::string::npos);
}

// Each row looks for a phrase in the message. Two rows have two things wrong: insert and append on
// a plain item that also lack an argument. They expect the missing argument to be reported, so
// arguments are checked before the target.
TEST_F(MenuCommands, BadArgumentsAreNamed) {
  const auto item = make_ok("create_item", {{"text", "x"}});
  const auto sep = make_ok("create_separator", json::object());
  struct Case {
    const char* command;
    json args;
    const char* says;
  };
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
    EXPECT_NE(error.find(c.says), std::string::npos)
        << c.command << " " << c.args.dump() << ": " << error;
  }
  // A refused call must not report a change, and neither do the two create calls at the top.
  EXPECT_EQ(changes_, 0);
}


// Each icon item keeps its own pixels: a large picture is reduced to menu
// size first, keeping its proportions and its colours.
TEST_F(MenuCommands, LargeIconPicturesAreReducedToMenuSize) {
  constexpr std::uint32_t w = 512, h = 256;
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  // All pixels have the same colour, so averaging them while reducing must give that colour back.
  // The four channel values differ, so swapped channels would show.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200, pixels[i + 1] = 10, pixels[i + 2] = 30, pixels[i + 3] = 255;
  }
  auto image = shell::Image::make(w, h, std::move(pixels));
  ASSERT_TRUE(image.has_value());
  const auto image_rid = shell::ResourceTable::of(app_).add(*image);
  const auto item = make_ok("create_icon_item", {{"text", "Big"}, {"icon", image_rid}});
  const auto submenu = make_ok("create_submenu", {{"text", "S"}, {"items", {item}}});
  auto items = (*shell::find_menu_object(shell::ResourceTable::of(app_), submenu))->as_items();
  ASSERT_TRUE(items.has_value());
  // Refers into items, which therefore has to be a named variable that outlives it.
  const auto& icon = *items->front().icon;
  // The longer side comes down to 64: 512 / 8 = 64, and the same factor gives 256 / 8 = 32.
  EXPECT_EQ(icon.width, 64u);
  EXPECT_EQ(icon.height, 32u);
  // Has to hold before the first four bytes are read below; 64 * 32 * 4 is 8192 bytes.
  ASSERT_EQ(icon.rgba.size(), 64u * 32 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.begin() + 4),
            (std::vector<std::uint8_t>{200, 10, 30, 255}));
}

}  // namespace
