// The platform rules of the X11 backend that need no display: routing raw
// key events to hot-key events, the modifier map, and the key symbols.
#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "key_router.hpp"
#include "x11/keysyms.hpp"
#include "x11/modifiers.hpp"

// Last: Xlib's macros clash with the shell's names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using hotkey::Code;
using hotkey::Event;
using hotkey::KeyRouter;
using hotkey::KeyState;
using hotkey::Modifier;
using hotkey::NativeKey;

// These are key codes, the numbers X gives to physical keys, as opposed to the key symbols tested
// further down.
constexpr std::uint32_t space = 65, alt_l = 64, key_a = 38;
constexpr std::uint32_t alt_space_id = 0x1003e;

// One raw key event and its expected outcome. An empty event means that the router must swallow
// the step.
struct Step {
  bool press;
  std::uint32_t code;
  unsigned state;                 // ignored for releases
  std::optional<KeyState> event;  // what the step must deliver
};

TEST(HotkeyRouterTest, TurnsRawKeysIntoOnePressAndOneRelease) {
  struct Case {
    std::string_view what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"press and release",
       {{true, alt_l, 0, {}},
        {true, space, Mod1Mask, KeyState::Pressed},
        {false, space, 0, KeyState::Released},
        {false, alt_l, 0, {}}}},
      // xdotool and hurried hands let go of Alt before Space.
      {"modifier released first",
       {{true, space, Mod1Mask, KeyState::Pressed},
        {false, alt_l, 0, {}},
        {false, space, 0, KeyState::Released}}},
      {"held key repeats",
       {{true, space, Mod1Mask, KeyState::Pressed},
        {true, space, Mod1Mask, {}},
        {true, space, Mod1Mask, {}},
        {false, space, 0, KeyState::Released},
        {true, space, Mod1Mask, KeyState::Pressed}}},
      {"other modifiers or keys",
       {{true, space, 0, {}},
        {true, space, Mod1Mask | ShiftMask, {}},
        {true, key_a, Mod1Mask, {}}}},
      {"release without press", {{false, space, 0, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRouter router;
    // Each case gets a fresh router with a single binding, so no held key carries over from the
    // case before.
    router.bind(NativeKey{space, Mod1Mask}, alt_space_id);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      // A release is looked up by key code alone. By then the modifiers may already be up, as in
      // the case where Alt goes first, so their state cannot be used to match it.
      auto event = s.press ? router.press(NativeKey{s.code, s.state}) : router.release(s.code);
      if (!s.event) {
        EXPECT_EQ(event, std::nullopt);
      } else {
        // The event has to carry the bound id, not the key code.
        EXPECT_EQ(event, (Event{alt_space_id, *s.event}));
      }
    }
  }
}

// Binding works in both directions, from key to id and from id to key. Removing it has to clear
// both, along with the note that the key is held.
TEST(HotkeyRouterTest, UnbindForgetsTheKeyAndItsHeldPress) {
  KeyRouter router;
  const NativeKey key{space, Mod1Mask};
  router.bind(key, alt_space_id);
  EXPECT_EQ(router.owner(key), alt_space_id);
  EXPECT_EQ(router.find(alt_space_id), key);
  ASSERT_TRUE(router.press(key));

  // Unbinding hands back the key that was bound, and nothing when the id is unknown, as the last
  // line shows.
  EXPECT_EQ(router.unbind(alt_space_id), key);
  EXPECT_EQ(router.owner(key), std::nullopt);
  // The key was pressed and is still held, yet its release must deliver nothing once the binding
  // is gone.
  EXPECT_EQ(router.release(space), std::nullopt);
  EXPECT_EQ(router.press(key), std::nullopt);
  EXPECT_EQ(router.unbind(alt_space_id), std::nullopt);
}

// The modifier map of a stock X server with a US keyboard.
hotkey::x11::ModifierMap stock_map() {
  // The rows follow the order X gives its modifiers: Shift, Lock, Control, then Mod1 to Mod5. Row
  // n stands for bit 1 << n, so row 3 is 8, which is Mod1Mask.
  hotkey::x11::ModifierMap map;
  map[0] = {XK_Shift_L, XK_Shift_R};
  map[1] = {XK_Caps_Lock};
  map[2] = {XK_Control_L, XK_Control_R};
  map[3] = {XK_Alt_L, XK_Meta_L, XK_Alt_R};
  map[4] = {XK_Num_Lock};
  map[6] = {XK_Super_L, XK_Super_R, XK_Hyper_L};
  map[7] = {XK_ISO_Level3_Shift, XK_Mode_switch};
  return map;
}

TEST(HotkeyX11Test, ModifierMasksComeFromTheModifierMap) {
  const auto masks = hotkey::x11::masks_from_map(stock_map());
  EXPECT_EQ(masks.alt, unsigned{Mod1Mask});
  EXPECT_EQ(masks.num_lock, unsigned{Mod2Mask});
  // Meta follows the Super keys in row 6, giving 1 << 6 = Mod4Mask, although Meta_L itself sits in
  // row 3 beside Alt.
  EXPECT_EQ(masks.meta, unsigned{Mod4Mask});
  EXPECT_EQ(masks.hyper, unsigned{Mod4Mask});
  EXPECT_EQ(masks.alt_graph, unsigned{Mod5Mask});

  // Num Lock moved elsewhere, and no Alt key but a Meta key.
  auto moved = stock_map();
  moved[3] = {XK_Meta_L};
  moved[4] = {};
  moved[5] = {XK_Num_Lock};
  const auto other = hotkey::x11::masks_from_map(moved);
  // With no Alt key in any row, the row of Meta_L is used for Alt, here row 3 again. Num Lock in
  // row 5 gives 1 << 5 = Mod3Mask.
  EXPECT_EQ(other.alt, unsigned{Mod1Mask});
  EXPECT_EQ(other.num_lock, unsigned{Mod3Mask});
}

TEST(HotkeyX11Test, GrabStatesAndLockVariants) {
  const auto masks = hotkey::x11::masks_from_map(stock_map());
  struct Case {
    hotkey::Modifiers modifiers;
    // Holds the expected mask when the conversion succeeds, or the expected error text when it is
    // refused.
    std::variant<unsigned, std::string> expected;
  };
  const Case cases[] = {
      {Modifier::Alt, unsigned{Mod1Mask}},
      {Modifier::Control | Modifier::Shift, unsigned{ControlMask | ShiftMask}},
      {Modifier::Meta | Modifier::Alt, unsigned{Mod4Mask | Mod1Mask}},
      {hotkey::Modifiers{}, 0u},
      {Modifier::CapsLock,
       std::string("CapsLock is a lock state, which key grabs ignore, not a modifier to hold")},
      {Modifier::Fn | Modifier::Alt, std::string("X11 has no Fn modifier")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers.bits());
    auto state = hotkey::x11::x11_state(c.modifiers, masks);
    if (auto* bits = std::get_if<unsigned>(&c.expected)) {
      ASSERT_TRUE(state) << state.error().message;
      EXPECT_EQ(*state, *bits);
    } else {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error().message, std::get<std::string>(c.expected));
    }
  }
  auto no_hyper = stock_map();
  // Leaves row 6 without Hyper_L, so the mask for Hyper is missing and the request fails instead
  // of yielding a grab without the modifier.
  no_hyper[6] = {XK_Super_L};
  auto hyper = hotkey::x11::x11_state(Modifier::Hyper, hotkey::x11::masks_from_map(no_hyper));
  ASSERT_FALSE(hyper);
  EXPECT_EQ(hyper.error().message, "no key of the keyboard map sets the Hyper modifier");

  // X matches a grab against the exact modifier state, so one hot-key needs a grab for every mix
  // of the two locks: none, Caps Lock, Num Lock, both.
  EXPECT_EQ(hotkey::x11::lock_variants(masks),
            (std::vector<unsigned>{0, LockMask, Mod2Mask, LockMask | Mod2Mask}));
  // Without a Num Lock mask the mixes shrink to two. Combining with a zero mask would list the
  // same states twice.
  EXPECT_EQ(hotkey::x11::lock_variants({}), (std::vector<unsigned>{0, LockMask}));
  // Locks and pointer buttons do not change which hot-key a press is.
  EXPECT_EQ(hotkey::x11::significant_state(Mod1Mask | LockMask | Mod2Mask | Button1Mask, masks),
            unsigned{Mod1Mask});
}

TEST(HotkeyX11Test, KeySymbolsOfKeyPositions) {
  using hotkey::x11::keysym_for;
  // Letters map to their lower-case symbols. Some names differ between the two sides, such as
  // PageDown, which X calls Next.
  EXPECT_EQ(keysym_for(Code::Space), XK_space);
  EXPECT_EQ(keysym_for(Code::KeyA), XK_a);
  EXPECT_EQ(keysym_for(Code::KeyZ), XK_z);
  EXPECT_EQ(keysym_for(Code::Digit0), XK_0);
  EXPECT_EQ(keysym_for(Code::Enter), XK_Return);
  EXPECT_EQ(keysym_for(Code::F1), XK_F1);
  EXPECT_EQ(keysym_for(Code::ArrowUp), XK_Up);
  EXPECT_EQ(keysym_for(Code::PageDown), XK_Next);
  EXPECT_EQ(keysym_for(Code::MetaLeft), XK_Super_L);
  // Positions without a symbol give an empty result, which callers have to check before grabbing.
  EXPECT_EQ(keysym_for(Code::Fn), std::nullopt);
  EXPECT_EQ(keysym_for(Code::NumpadHash), std::nullopt);
  EXPECT_EQ(keysym_for(Code::Unidentified), std::nullopt);

  // Every key with a symbol has its own: a shared one would make two
  // positions grab the same key.
  std::map<hotkey::x11::KeySymbol, std::string_view> owners;
  // Walks all positions by number, so a key added to the table is covered without touching this
  // loop.
  for (std::uint16_t p = 0; p < hotkey::code_count; ++p) {
    const Code code = *hotkey::code_at(p);
    auto symbol = keysym_for(code);
    if (!symbol) continue;
    // Emplace keeps the earlier entry when the symbol is taken, so on failure the iterator names
    // the key that had it first.
    auto [it, fresh] = owners.emplace(*symbol, hotkey::code_name(code));
    EXPECT_TRUE(fresh) << hotkey::code_name(code) << " shares its symbol with " << it->second;
  }
}

}  // namespace
