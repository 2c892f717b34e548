// Key positions, identifiers, and the printed form of combinations.
#include <gtest/gtest.h>

#include "hotkey/combination.hpp"

namespace {

using hotkey::Code;
using hotkey::Combination;
using hotkey::Modifier;
using hotkey::Modifiers;

// One row serves four lookups, from code to position and name and back again from each.
struct PositionCase {
  Code code;
  std::uint16_t position;
  std::string_view name;
};

// Positions in the order of the W3C code-value tables, one per table.
TEST(HotkeyCodeTest, PositionsFollowTheCodeValueTables) {
  // The rows sample the ends of runs, so a code added or lost in between shows up: KeyA at 19 and
  // KeyZ at 44 leave room for exactly 26 letters. Positions are also the low half of a
  // combination's identifier, so moving one changes identifiers.
  const PositionCase cases[] = {
      {Code::Backquote, 0, "Backquote"},
      {Code::Digit0, 5, "Digit0"},
      {Code::KeyA, 19, "KeyA"},
      {Code::KeyZ, 44, "KeyZ"},
      {Code::Slash, 49, "Slash"},
      {Code::AltLeft, 50, "AltLeft"},
      {Code::Space, 62, "Space"},
      {Code::Tab, 63, "Tab"},
      {Code::Convert, 64, "Convert"},
      {Code::Delete, 72, "Delete"},
      {Code::ArrowDown, 79, "ArrowDown"},
      {Code::NumLock, 83, "NumLock"},
      {Code::NumpadSubtract, 113, "NumpadSubtract"},
      {Code::Escape, 114, "Escape"},
      {Code::F12, 126, "F12"},
      {Code::Pause, 131, "Pause"},
      {Code::BrowserBack, 132, "BrowserBack"},
      {Code::WakeUp, 153, "WakeUp"},
      {Code::Hyper, 154, "Hyper"},
      {Code::Undo, 168, "Undo"},
      {Code::Unidentified, 171, "Unidentified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hotkey::position(c.code), c.position);
    EXPECT_EQ(hotkey::code_name(c.code), c.name);
    EXPECT_EQ(hotkey::code_at(c.position), c.code);
    EXPECT_EQ(hotkey::code_from_name(c.name), c.code);
  }
  EXPECT_EQ(hotkey::code_count, 172u);
  // Valid positions run from 0 to 171, so the count itself is the first one refused.
  EXPECT_EQ(hotkey::code_at(172), std::nullopt);
  // Names match without regard to case but must be complete: "Spacebar" is not taken for Space.
  EXPECT_EQ(hotkey::code_from_name("space"), Code::Space);
  EXPECT_EQ(hotkey::code_from_name("Spacebar"), std::nullopt);
}

TEST(HotkeyCombinationTest, IdentifierHoldsModifierBitsOverKeyPosition) {
  const Combination alt_space{Modifier::Alt, Code::Space};
  // Alt is bit 0x1 and Space is position 62, or 0x3e, so the identifier is 0x1 << 16 | 0x3e =
  // 0x1003e.
  EXPECT_EQ(alt_space.id(), 0x1003eu);
  const Combination ctrl_shift_a{Modifier::Control | Modifier::Shift, Code::KeyA};
  // The shift binds tighter than the single bar: 0x0208 goes to the upper half and 19 stays in the
  // lower, giving 0x02080013.
  EXPECT_EQ(ctrl_shift_a.id(), (0x0008u | 0x0200u) << 16 | 19u);
  EXPECT_EQ((Combination{Modifier::Super, Code::F1}.id()), 0x2000u << 16 | 115u);

  EXPECT_EQ(Combination::from_id(0x1003e), alt_space);
  EXPECT_EQ(Combination::from_id(ctrl_shift_a.id()), ctrl_shift_a);
  // The key position, 62, is valid here, so the modifier bit alone causes the refusal. The next
  // line does the reverse, with a good modifier and a position one past the end.
  EXPECT_EQ(Combination::from_id(0x4000u << 16 | 62u), std::nullopt);  // unknown modifier bit
  EXPECT_EQ(Combination::from_id(0x1u << 16 | 172u), std::nullopt);    // past the key list
}

TEST(HotkeyCombinationTest, PrintsModifiersInConventionalOrder) {
  EXPECT_EQ((Combination{Modifier::Alt, Code::Space}.to_string()), "Alt+Space");
  // The modifiers are combined as Shift then Control, yet print as Control then Shift: the order
  // comes from the printer, not from the caller.
  EXPECT_EQ((Combination{Modifier::Shift | Modifier::Control, Code::KeyA}.to_string()),
            "Control+Shift+KeyA");
  EXPECT_EQ(
      (Combination{Modifier::Meta | Modifier::Alt | Modifier::Control | Modifier::Shift, Code::F5}
           .to_string()),
      "Control+Alt+Shift+Meta+F5");
  // With no modifiers the key stands alone, without a leading "+".
  EXPECT_EQ((Combination{Modifiers{}, Code::Escape}.to_string()), "Escape");
}

TEST(HotkeyCombinationTest, ParsesShortcutTexts) {
  struct Case {
    std::string_view text;
    Combination expected;
  };
  // Besides full code names the parser takes a bare letter or digit, so "a" is KeyA and "7" is
  // Digit7. It also takes other names for modifiers, such as Option for Alt, and blanks around
  // each part.
  const Case cases[] = {
      {"Alt+Space", {Modifier::Alt, Code::Space}},
      {"alt+SPACE", {Modifier::Alt, Code::Space}},
      {"Option+Space", {Modifier::Alt, Code::Space}},
      {" Alt + Space ", {Modifier::Alt, Code::Space}},
      {"Control+Shift+KeyA", {Modifier::Control | Modifier::Shift, Code::KeyA}},
      {"Ctrl+Shift+a", {Modifier::Control | Modifier::Shift, Code::KeyA}},
      {"Meta+7", {Modifier::Meta, Code::Digit7}},
      {"Shift+CapsLock", {Modifier::Shift, Code::CapsLock}},  // a modifier name as the key
      {"F12", {Modifiers{}, Code::F12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = hotkey::parse_combination(c.text);
    // Stops here on a failed parse, because the lines below dereference the result.
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->id(), c.expected.id());
    // The printed form reads back as the same combination.
    EXPECT_EQ(hotkey::parse_combination(parsed->to_string())->id(), c.expected.id());
  }
}

TEST(HotkeyCombinationTest, RejectsBadShortcutTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Messages are compared whole and quote the text as typed, blanks and case included. A real key
  // in a modifier's place gets a different message from an unknown word. Repeats are found by
  // meaning, not spelling: "Alt+alt" counts as Alt twice and is reported under its printed name.
  // Shift is refused as the final key, although CapsLock is accepted there in the test above.
  const Case cases[] = {
      {"", "Invalid shortcut \"\": it is empty"},
      {"  ", "Invalid shortcut \"  \": it is empty"},
      {"Alt+", "Invalid shortcut \"Alt+\": a key name is missing around \"+\""},
      {"Alt++Space", "Invalid shortcut \"Alt++Space\": a key name is missing around \"+\""},
      {"Alt+Foo", "Invalid shortcut \"Alt+Foo\": unknown key \"Foo\""},
      {"Hyperr+Space", "Invalid shortcut \"Hyperr+Space\": unknown modifier \"Hyperr\""},
      {"KeyA+Space",
       "Invalid shortcut \"KeyA+Space\": only the last part may be a key, \"KeyA\" is not a "
       "modifier"},
      {"Alt+alt+Space", "Invalid shortcut \"Alt+alt+Space\": modifier Alt appears twice"},
      {"Alt+Shift", "Invalid shortcut \"Alt+Shift\": it has no key after the modifiers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = hotkey::parse_combination(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

}  // namespace
