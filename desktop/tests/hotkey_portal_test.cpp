// The portal backend's rules that need no bus: combinations written as the
// trigger texts desktop shortcut settings take.
#include <gtest/gtest.h>

#include "portal/trigger.hpp"

namespace {

using hotkey::Code;
using hotkey::Combination;
using hotkey::Modifier;

// The expected texts put CTRL first, then SHIFT or ALT, then the key, joined by plus signs. The
// key part is an X key symbol name, so KeyA becomes a lower-case a and Backquote becomes grave.
TEST(HotkeyPortalTest, TriggerTexts) {
  const struct {
    Combination combination;
    const char* trigger;
  } cases[] = {
      {{Modifier::Alt, Code::Space}, "ALT+space"},
      {{Modifier::Control | Modifier::Shift, Code::KeyA}, "CTRL+SHIFT+a"},
      {{Modifier::Control | Modifier::Alt, Code::Delete}, "CTRL+ALT+Delete"},
      {{Modifier::Super, Code::F1}, "LOGO+F1"},
      // Meta and Super are one key to a desktop: named once.
      {{Modifier::Meta | Modifier::Super, Code::Digit1}, "LOGO+1"},
      {{hotkey::Modifiers(), Code::F12}, "F12"},
      {{Modifier::Shift, Code::Backquote}, "SHIFT+grave"},
  };
  for (const auto& c : cases) {
    // The result holds either the text or an error, so it is asserted before it is dereferenced.
    // The failure message reads the error, which exists just in that case.
    auto text = hotkey::portal::trigger_text(c.combination);
    ASSERT_TRUE(text) << c.combination.to_string() << ": " << text.error().message;
    EXPECT_EQ(*text, c.trigger) << c.combination.to_string();
  }
}

// An unnameable modifier refuses the whole combination, even beside a nameable one as in
// Alt+Hyper, and the error quotes all of it. A key without a symbol is reported by its own name.
TEST(HotkeyPortalTest, CombinationsWithoutATriggerText) {
  const struct {
    Combination combination;
    const char* error;
  } cases[] = {
      {{Modifier::AltGraph, Code::KeyQ},
       "desktop shortcuts have no name for the modifiers of AltGraph+KeyQ"},
      {{Modifier::Alt | Modifier::Hyper, Code::Space},
       "desktop shortcuts have no name for the modifiers of Alt+Hyper+Space"},
      {{Modifier::Control, Code::Fn}, "the key Fn has no key symbol"},
  };
  for (const auto& c : cases) {
    auto text = hotkey::portal::trigger_text(c.combination);
    ASSERT_FALSE(text) << c.combination.to_string();
    EXPECT_EQ(text.error().message, c.error);
  }
}

}  // namespace
