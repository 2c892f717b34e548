// The click that activates a window, kept from the page.
#include <gtest/gtest.h>

#include "page/first_click.hpp"

namespace {

TEST(FirstClick, OnlyTheActivatingClickIsKeptFromThePage) {
  shell::FirstClick click;
  // Into an inactive window: the press and its release only activate it.
  EXPECT_TRUE(click.press(false, 1'000'000));
  EXPECT_TRUE(click.kept());
  EXPECT_TRUE(click.release());
  // The next click reaches the page.
  EXPECT_FALSE(click.press(true, 2'000'000));
  EXPECT_FALSE(click.release());
}

TEST(FirstClick, APressJustAfterTheFocusCameCountsAsTheActivatingOne) {
  shell::FirstClick click;
  click.activated(1'000'000);
  EXPECT_TRUE(click.press(true, 1'000'000 + shell::FirstClick::kActivationUs - 1));
  EXPECT_TRUE(click.release());
  click.activated(2'000'000);
  EXPECT_FALSE(click.press(true, 2'000'000 + shell::FirstClick::kActivationUs));
}

}  // namespace
