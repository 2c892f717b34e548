// Bounds on what page script can make the shell hold: the counting, the
// refusal texts, menu objects under their budget, listeners, and the
// reduction of pictures before they are kept or written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/budgets.hpp"
#include "image/image.hpp"
#include "menu/menu_objects.hpp"

namespace {

using shell::Budget;
using shell::MenuObject;

// The rows share one budget and build on each other, so their order matters. It starts at 2
// objects and 60 bytes: two more objects would make 4 of 3, and 41 more bytes 101 of 100. One
// object with 40 bytes fills both bounds exactly, after which only a request for nothing succeeds.
TEST(Budget, TakesUpToEachBoundAndRefusesBeyondWithoutTakingAnything) {
  Budget budget("things", "things' bytes", 3, 100, "let some go");
  EXPECT_TRUE(budget.take(2, 60).has_value());
  struct Case {
    std::size_t count;
    std::uint64_t bytes;
    const char* refusal;  // nullptr: taken
  };
  const Case cases[] = {
      {2, 0, "there may be at most 3 things; let some go"},
      {1, 41, "things' bytes may take at most 100 bytes together; let some go"},
      {0, 41, "things' bytes may take at most 100 bytes together; let some go"},
      {1, 40, nullptr},
      {1, 0, "there may be at most 3 things; let some go"},
      // Growing what is held needs no new object.
      {0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " objects, " + std::to_string(c.bytes) + " bytes");
    // Taken before the call, so that a refusal can be shown to leave both numbers alone, even
    // where only one of the two bounds was broken.
    const auto before = std::pair(budget.count(), budget.bytes());
    auto r = budget.take(c.count, c.bytes);
    if (c.refusal) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.refusal);
      EXPECT_EQ(std::pair(budget.count(), budget.bytes()), before);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
  EXPECT_EQ(std::pair(budget.count(), budget.bytes()),
            std::pair(std::size_t(3), std::uint64_t(100)));
  // Returning 1 object and 40 bytes leaves 2 and 60, just enough room for the same request again.
  budget.give_back(1, 40);
  EXPECT_TRUE(budget.take(1, 40).has_value());
}

TEST(Budget, ObjectsNativeCodeMadePastTheCountDoNotBlockAPagesEdit) {
  Budget budget("things", "things' bytes", 3, 100, "let some go");
  // take_always does not refuse: it leaves 5 objects against a bound of 3. The count is then held
  // only against requests that add objects, so 20 bytes with no object still pass and the total
  // becomes 30.
  budget.take_always(5, 10);  // e.g. the standard menu's items
  // Changing a text adds bytes but no object.
  EXPECT_TRUE(budget.take(0, 20).has_value());
  EXPECT_EQ(budget.take(1, 0).error().message, "there may be at most 3 things; let some go");
  EXPECT_EQ(std::pair(budget.count(), budget.bytes()), std::pair(std::size_t(5), std::uint64_t(30)));
}

// A larger unit is used when the size is a whole number of them; 1500 is not a multiple of 1024,
// so it stays in bytes.
TEST(Budget, SizesReadAsPeopleWriteThem) {
  EXPECT_EQ(shell::byte_text(8ull << 20), "8 MiB");
  EXPECT_EQ(shell::byte_text(1 << 10), "1 KiB");
  EXPECT_EQ(shell::byte_text(1500), "1500 bytes");
  EXPECT_EQ(shell::byte_text(1), "1 byte");
}

MenuObject::Spec item(std::string text) {
  return MenuObject::Spec{.type = MenuObject::Type::Item, .text = std::move(text)};
}

// GoogleTest constructs the fixture anew for each test, so each starts with its own registry.
class MenuBudget : public ::testing::Test {
 protected:
  std::shared_ptr<shell::MenuRegistry> registry = std::make_shared<shell::MenuRegistry>();
};

TEST_F(MenuBudget, TextsAndIdsHaveAMostSize) {
  // The largest text is accepted; one byte more is refused. The result is dropped at once, so the
  // object does not live on.
  EXPECT_TRUE(registry->create(item(std::string(shell::kMaxMenuTextBytes, 'a'))).has_value());
  auto long_text = registry->create(item(std::string(shell::kMaxMenuTextBytes + 1, 'a')));
  ASSERT_FALSE(long_text.has_value());
  EXPECT_EQ(long_text.error().message, "a menu text may have at most 4096 bytes, not 4097");
  auto spec = item("ok");
  spec.id = std::string(5000, 'i');
  auto long_id = registry->create(spec);
  ASSERT_FALSE(long_id.has_value());
  EXPECT_EQ(long_id.error().message, "a menu id may have at most 4096 bytes, not 5000");

  auto made = registry->create(item("short"));
  ASSERT_TRUE(made.has_value());
  auto r = (*made)->set_text(std::string(shell::kMaxMenuTextBytes + 1, 'b'));
  ASSERT_FALSE(r.has_value());
  // A refused change keeps the old text.
  EXPECT_EQ((*made)->text(), "short");
}

TEST_F(MenuBudget, ObjectsAreCountedWhileTheyLive) {
  std::vector<std::shared_ptr<MenuObject>> held;
  for (std::size_t i = 0; i < shell::kMaxMenuObjects; ++i) {
    auto made = registry->create(item("item"));
    ASSERT_TRUE(made.has_value()) << "object " << i << ": " << made.error().message;
    // Keeping the pointers is what makes the objects count: if each were dropped at the end of its
    // turn, its place would be free again and the bound would not be reached.
    held.push_back(std::move(*made));
  }
  auto refused = registry->create(item("one more"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error().message,
      "there may be at most 4096 menu objects; release menus and items that are no longer needed");
  // An object that a menu holds still counts; one that goes frees its place.
  auto menu = registry->make(MenuObject::Spec{.type = MenuObject::Type::Menu});
  // make returned the menu directly, although create refuses new objects at this point. After the
  // append, the menu and the vector share the last item.
  ASSERT_TRUE(menu->append(held.back()).has_value());
  held.pop_back();
  EXPECT_FALSE(registry->create(item("one more")).has_value());
  // The menu was the item's last owner here, so both go, and the 4095 objects left in the vector
  // allow one more.
  menu.reset();
  EXPECT_TRUE(registry->create(item("again")).has_value());
}

TEST_F(MenuBudget, TheTextsOfAllObjectsShareOneBound) {
  const std::string full(shell::kMaxMenuTextBytes, 'x');
  std::vector<std::shared_ptr<MenuObject>> held;
  // 8 MiB divided by 4096 bytes is 2048 objects, well under the bound of 4096 objects, so the
  // bytes run out first.
  const std::size_t fit = shell::kMaxMenuBytes / full.size();
  for (std::size_t i = 0; i < fit; ++i) {
    auto made = registry->create(item(full));
    ASSERT_TRUE(made.has_value()) << "object " << i << ": " << made.error().message;
    held.push_back(std::move(*made));
  }
  auto refused = registry->create(item("y"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error().message,
      "menu texts and icons may take at most 8 MiB together; release menus and items that are "
      "no longer needed");
  // Shortening a text gives its bytes back; lengthening it again is refused.
  ASSERT_TRUE(held[0]->set_text("short").has_value());
  // Kept in a variable so that its byte stays taken. "short" freed 4091 bytes and y uses one,
  // leaving 4090; going back to the full text needs 4091, so it fails by a single byte.
  auto y = registry->create(item("y"));
  EXPECT_TRUE(y.has_value());
  EXPECT_FALSE(held[0]->set_text(full).has_value());
  EXPECT_EQ(held[0]->text(), "short");
}

TEST(ListenerBudget, CountAndNamesOfOnePagesListeners) {
  struct Case {
    std::size_t count;
    std::uint64_t bytes;
    std::size_t name;
    const char* refusal;
  };
  // What is already held is passed in with each row, so these do not build on each other. With
  // 4095 listeners one more fits. In the byte rows, 10 more bytes reach 1048576 exactly and 11
  // pass it by one.
  const Case cases[] = {
      {0, 0, 10, nullptr},
      {4095, 4095 * 10, 10, nullptr},
      {4096, 4096 * 10, 10,
       "a page may have at most 4096 event listeners; stop listening for events that are no longer "
       "needed"},
      {100, (1 << 20) - 10, 10, nullptr},
      {100, (1 << 20) - 10, 11,
       "the names of a page's event listeners may take at most 1 MiB together; stop listening for "
       "events that are no longer needed"},
  };
  for (const Case& c : cases) {
    auto r = shell::check_listener_budget(c.count, c.bytes, c.name);
    if (c.refusal) {
      ASSERT_FALSE(r.has_value()) << c.count;
      EXPECT_EQ(r.error().message, c.refusal);
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that succeeded.
      EXPECT_TRUE(r.has_value()) << c.count << ": " << r.error().message;
    }
  }
}

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> out;
  // Widening w first makes the whole product std::size_t arithmetic instead of 32-bit; 4096 by
  // 4096 needs 67108864 bytes.
  out.reserve(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

TEST(FitPicture, ReducesInProportionAndKeepsTheColours) {
  struct Case {
    std::uint32_t w, h, max, want_w, want_h;
  };
  // The longer side is brought down to max and the other follows: 100 by 3000 at 64 gives 100 * 64
  // / 3000, about 2.1, so 2. A side that would shrink below one pixel stays at 1, as for 16384 by
  // 1, and a picture that already fits is not enlarged.
  for (const Case& c :
       {Case{4096, 4096, 128, 128, 128}, Case{4096, 1024, 128, 128, 32}, Case{100, 3000, 64, 2, 64},
        Case{16, 16, 128, 16, 16}, Case{16384, 1, 128, 128, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const auto pixels = filled(c.w, c.h, 10, 200, 30, 255);
    const shell::Pixels fitted = shell::fit_picture(c.w, c.h, pixels, c.max);
    EXPECT_EQ(std::pair(fitted.width, fitted.height), std::pair(c.want_w, c.want_h));
    EXPECT_EQ(fitted.rgba, filled(c.want_w, c.want_h, 10, 200, 30, 255));
  }
  // Fine detail averages out rather than showing one of its pixels.
  std::vector<std::uint8_t> stripes;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Columns alternate between black and white. Reducing 256 to 32 puts 8 columns into each
      // output pixel, four of each, for a mean of 127.5; picking a single source pixel would give
      // 0 or 255.
      const std::uint8_t v = x % 2 ? 255 : 0;
      stripes.insert(stripes.end(), {v, v, v, 255});
    }
  }
  const shell::Pixels grey = shell::fit_picture(256, 256, stripes, 32);
  // Steps over whole RGBA pixels and reads only red, since the stripes have equal red, green and
  // blue. The tolerance of 1 accepts 127.5 rounded either way.
  for (std::size_t i = 0; i < grey.rgba.size(); i += 4) {
    ASSERT_NEAR(grey.rgba[i], 127, 1) << "pixel " << i / 4;
  }
}

}  // namespace
