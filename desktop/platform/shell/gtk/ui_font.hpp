#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

namespace shell::gtk {

// The engine's generic faces (its default and sans-serif) are whatever the
// system's sans-serif is, which on most Linux systems draws Latin only: a
// Korean page then mixes two designs in one line. These pick one installed
// face that draws both.

// The choice alone: the first of the known Korean faces that is installed,
// else the system's own Korean sans-serif if it draws Latin too; none keeps
// the engine's default. `installed` holds the families that draw Hangul and
// Latin.
std::optional<std::string> choose_ui_family(const std::vector<std::string>& installed,
                                            std::optional<std::string_view> system_korean_sans);

// What fontconfig says of this system, and the choice from it.
std::optional<std::string> find_ui_family();

// Sets the engine's generic faces to the found family, if there is one.
void apply_ui_family(WebKitSettings* settings);

}  // namespace shell::gtk
