#pragma once
// Which X key symbol stands for a key position. X11 finds key codes by
// symbol, so a position is looked up through the symbol its key carries
// on a US layout.
#include <optional>

#include "hotkey/code.hpp"

namespace hotkey::x11 {

using KeySymbol = unsigned long;  // Xlib's KeySym

// None for keys that X11 gives no symbol of their own (Fn, most numpad
// extras, the legacy keys).
std::optional<KeySymbol> keysym_for(Code code);

}  // namespace hotkey::x11
