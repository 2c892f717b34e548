// Colours as pages and the configuration write them.
#include <optional>

#include <gtest/gtest.h>

#include "text/colour.hpp"
#include "headless_fixture.hpp"

namespace {

using shell::Rgba;

// Channels run from 0 to 1, and no value means the text was refused. Hex digits are split evenly
// over three channels: '#a0b' doubles each digit to aa, 00, bb, while nine or twelve digits give
// three or four per channel. Numbers out of range are clamped, so 300 becomes 1 and -5 becomes 0.
// Trailing space is accepted but leading space is not, and 'GREEN' is full green, not the
// half-bright green of CSS.
TEST(Colour, TheFormsPagesWrite) {
  struct Case {
    const char* text;
    std::optional<Rgba> colour;
  };
  const Case cases[] = {
      {"#0f172a", Rgba{0x0f / 255.0, 0x17 / 255.0, 0x2a / 255.0, 1}},
      {"#FFF", Rgba{1, 1, 1, 1}},
      {"#a0b", Rgba{0xaa / 255.0, 0, 0xbb / 255.0, 1}},
      {"#fff000000", Rgba{1, 0, 0, 1}},
      {"#ffff00000000", Rgba{1, 0, 0, 1}},
      {"rgb(255, 0, 0)", Rgba{1, 0, 0, 1}},
      {"rgb (0,0,255)", Rgba{0, 0, 1, 1}},
      {"rgb(50%, 0%, 100%)", Rgba{0.5, 0, 1, 1}},
      {"rgb(300, -5, 0)", Rgba{1, 0, 0, 1}},
      {"rgba(0, 0, 0, 0.5)", Rgba{0, 0, 0, 0.5}},
      {"rgba(0, 0, 0, 7)", Rgba{0, 0, 0, 1}},
      {" rgba(0,0,0,0) ", std::nullopt},
      {"rgba(0, 0, 0, 0.5) ", Rgba{0, 0, 0, 0.5}},
      {"red", Rgba{1, 0, 0, 1}},
      {"Dark Slate Gray", Rgba{0x2f / 255.0, 0x4f / 255.0, 0x4f / 255.0, 1}},
      {"GREEN", Rgba{0, 1, 0, 1}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#12", std::nullopt},
      {"#1234", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgba(1, 2, 3)", std::nullopt},
      {"rgb(1, 2, 3, 4)", std::nullopt},
      {"rgb(1, 2, 3) x", std::nullopt},
      {"rgb(nan, 0, 0)", std::nullopt},
      {"purple-ish", std::nullopt},
      {"transparentish", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make an empty text or a space at either end visible in a failure message.
    EXPECT_EQ(shell::parse_colour(c.text), c.colour) << '"' << c.text << '"';
  }
}

class Placeholder : public core_tests::Headless {};

TEST_F(Placeholder, AColourTheCoreCannotReadRefusesTheWindow) {
  auto settings = core_tests::window_settings("other", false);
  settings.placeholder_colour = "nope";
  auto refused = app->create_window(settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "window 'other': 'nope' is not a colour");
  // The refusal must leave nothing behind, since the same label is used again just below.
  EXPECT_FALSE(app->window_at("other"));
  settings.placeholder_colour = "#0f172a";
  auto made = app->create_window(settings);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((*made)->placeholder(), shell::parse_colour("#0f172a"));
}

}  // namespace
