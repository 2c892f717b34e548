/*
 * Builds the trigger text that the portal backend sends as a shortcut's preferred key, and refuses
 * a combination it cannot express in full.
 */
#include "portal/trigger.hpp"

#include <utility>

#include "x11/keysyms.hpp"

#include <X11/Xlib.h>

namespace hotkey::portal {

namespace {

// In the order desktops print them.
constexpr std::pair<Modifier, const char*> kNames[] = {
    {Modifier::Control, "CTRL"}, {Modifier::Alt, "ALT"},    {Modifier::Shift, "SHIFT"},
    {Modifier::Meta, "LOGO"},    {Modifier::Super, "LOGO"},
};

}  // namespace

shell::Result<std::string> trigger_text(const Combination& combination) {
  // Bits still set after the loop have no entry in kNames; they fail the call, since dropping them
  // would name a different combination.
  std::uint16_t left = combination.modifiers.bits();
  std::string text;
  bool logo = false;
  for (const auto& [modifier, name] : kNames) {
    if (!combination.modifiers.has(modifier)) continue;
    left &= ~static_cast<std::uint16_t>(modifier);
    // Meta and Super are the same key to a desktop.
    if (std::string_view(name) == "LOGO") {
      // Control, Meta and Super together give "CTRL+LOGO+": the second LOGO is skipped, but its
      // bit is already cleared above.
      if (logo) continue;
      logo = true;
    }
    text += name;
    text += '+';
  }
  if (left != 0) {
    return shell::fail("desktop shortcuts have no name for the modifiers of " +
                       combination.to_string());
  }
  auto symbol = x11::keysym_for(combination.key);
  const char* name = symbol ? XKeysymToString(*symbol) : nullptr;
  if (name == nullptr) {
    return shell::fail("the key " + std::string(code_name(combination.key)) + " has no key symbol");
  }
  return text + name;
}

}  // namespace hotkey::portal
