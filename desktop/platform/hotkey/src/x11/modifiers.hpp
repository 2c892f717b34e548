#pragma once
// Which X modifier bits stand for the hot-key modifiers, read from the
// server's modifier map. Pure functions over a copy of the map, so that
// the rules are testable without a display.
#include <array>
#include <vector>

#include "hotkey/combination.hpp"
#include "shell/result.hpp"
#include "x11/keysyms.hpp"

namespace hotkey::x11 {

// For each of the eight X modifiers (Shift, Lock, Control, Mod1..Mod5),
// the key symbols of the keys that set it.
using ModifierMap = std::array<std::vector<KeySymbol>, 8>;

struct ModifierMasks {
  unsigned alt = 0;
  unsigned meta = 0;  // the OS key, Super_L on X
  unsigned hyper = 0;
  unsigned alt_graph = 0;
  unsigned num_lock = 0;
};

ModifierMasks masks_from_map(const ModifierMap& map);

// The X modifier state for `modifiers`; lock modifiers and those without a
// key in the map are refused.
shell::Result<unsigned> x11_state(Modifiers modifiers, const ModifierMasks& masks);

// The lock states a grab must also cover, so that Caps Lock or Num Lock
// being on does not disable the hot-key: none, Lock, NumLock, both.
std::vector<unsigned> lock_variants(const ModifierMasks& masks);

// An event's modifier state without locks and pointer buttons, as it is
// compared with the grabbed state.
unsigned significant_state(unsigned state, const ModifierMasks& masks);

}  // namespace hotkey::x11
