#pragma once
// What the service knows of the desktops it runs on: which window managers
// hold which combinations in their stock configurations and the one command
// that frees each, and how each desktop binds a key of its own to an
// application's action. Platform backends consult it by name; it decides
// every text the user reads about them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hotkey/combination.hpp"

namespace hotkey::desktops {

struct KnownHold {
  std::string_view window_manager;  // as the user knows it: "openbox", "xfwm4"
  std::string_view combination;     // Combination::to_string(): "Alt+Space"
  std::string_view purpose;         // what the window manager does with it
  std::string_view command;         // one shell command that frees it
};

// Every entry, in a fixed order (the README and the man page repeat them).
std::span<const KnownHold> known_holds();

// The window manager's short name for the name it announces on the display
// (_NET_WM_NAME of its check window: "Openbox", "Xfwm4", "IceWM 3.3.1 (...)",
// "Mutter (Muffin)"), or none when it is not one this table knows.
std::optional<std::string_view> window_manager_named(std::string_view announced);

// The reason a grab that another client holds was refused: who likely holds
// the combination (the running window manager, when its stock configuration
// binds it, else "another program") and, where the table has one, the
// command that frees it. `announced` is the window manager's own name, if one runs.
std::string held_reason(const Combination& combination, std::optional<std::string_view> announced);

// One line telling the user how to run `command` from a key of their own on
// the desktop that XDG_CURRENT_DESKTOP names (a colon-separated list, most
// specific first; empty when unset).
std::string bind_hint(std::string_view current_desktop, std::string_view command);

}  // namespace hotkey::desktops
