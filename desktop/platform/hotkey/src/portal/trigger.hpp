#pragma once
// A combination in the trigger syntax of desktop shortcut settings
// ("CTRL+ALT+Delete", "LOGO+a"): modifier names in capitals, then the key
// symbol's name.
#include <string>

#include "hotkey/combination.hpp"
#include "shell/result.hpp"

namespace hotkey::portal {

// Fails for modifiers that syntax has no name for (AltGraph, Fn, Hyper,
// the lock states) and for keys without a key symbol.
shell::Result<std::string> trigger_text(const Combination& combination);

}  // namespace hotkey::portal
