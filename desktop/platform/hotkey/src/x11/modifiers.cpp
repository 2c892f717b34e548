/*
 * Finds which X bits the keyboard map gives each modifier, then works with key states through
 * those bits. masks_from_map comes first, and its result feeds the other functions; a zero mask
 * means that no key in the map sets that modifier. x11_state gives the bits to hold, lock_variants
 * the lock bits that may accompany them, and significant_state strips those from an event's state
 * before the comparison.
 */
#include "x11/modifiers.hpp"

#include <algorithm>
#include <string>

#include <X11/X.h>
#include <X11/keysym.h>

namespace hotkey::x11 {

namespace {

// The array index is the bit number: a symbol found at index 3 gives 1 << 3, which is Mod1Mask.
// The lowest index holding one of the symbols wins.
unsigned mask_of(const ModifierMap& map, std::initializer_list<KeySymbol> symbols) {
  for (unsigned index = 0; index < map.size(); ++index) {
    for (KeySymbol symbol : symbols) {
      if (std::ranges::find(map[index], symbol) != map[index].end()) return 1u << index;
    }
  }
  return 0;
}

}  // namespace

ModifierMasks masks_from_map(const ModifierMap& map) {
  ModifierMasks masks;
  masks.alt = mask_of(map, {XK_Alt_L, XK_Alt_R});
  // Meta keys stand in for Alt only when the map has no Alt key.
  if (masks.alt == 0) masks.alt = mask_of(map, {XK_Meta_L, XK_Meta_R});
  masks.meta = mask_of(map, {XK_Super_L, XK_Super_R});
  masks.hyper = mask_of(map, {XK_Hyper_L, XK_Hyper_R});
  masks.alt_graph = mask_of(map, {XK_ISO_Level3_Shift, XK_Mode_switch});
  masks.num_lock = mask_of(map, {XK_Num_Lock});
  return masks;
}

shell::Result<unsigned> x11_state(Modifiers modifiers, const ModifierMasks& masks) {
  unsigned state = 0;
  for (Modifier m : modifier_print_order) {
    if (!modifiers.has(m)) continue;
    unsigned bit = 0;
    switch (m) {
      case Modifier::Shift:
        bit = ShiftMask;
        break;
      case Modifier::Control:
        bit = ControlMask;
        break;
      case Modifier::Alt:
        bit = masks.alt;
        break;
      case Modifier::Meta:
      case Modifier::Super:
        bit = masks.meta;
        break;
      case Modifier::Hyper:
        bit = masks.hyper;
        break;
      case Modifier::AltGraph:
        bit = masks.alt_graph;
        break;
      case Modifier::CapsLock:
      case Modifier::NumLock:
      case Modifier::ScrollLock:
      case Modifier::SymbolLock:
        return shell::fail(std::string(modifier_name(m)) +
                           " is a lock state, which key grabs ignore, not a modifier to hold");
      case Modifier::Fn:
      case Modifier::FnLock:
      case Modifier::Symbol:
        return shell::fail("X11 has no " + std::string(modifier_name(m)) + " modifier");
    }
    // Skipping an unset modifier instead would yield the state of a different combination, one
    // with fewer keys held.
    if (bit == 0) {
      return shell::fail("no key of the keyboard map sets the " + std::string(modifier_name(m)) +
                         " modifier");
    }
    state |= bit;
  }
  return state;
}

std::vector<unsigned> lock_variants(const ModifierMasks& masks) {
  // Without a Num Lock bit of its own, the list of four would hold duplicates.
  if (masks.num_lock == 0 || masks.num_lock == LockMask) return {0, LockMask};
  return {0, LockMask, masks.num_lock, LockMask | masks.num_lock};
}

unsigned significant_state(unsigned state, const ModifierMasks& masks) {
  // Lock and the pointer buttons are left out here, so they drop from the result. With Num Lock on
  // Mod2 (0x10), Shift + Lock + Mod2 (0x13) becomes Shift (0x01).
  constexpr unsigned modifiers =
      ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  return state & modifiers & ~masks.num_lock;
}

}  // namespace hotkey::x11
