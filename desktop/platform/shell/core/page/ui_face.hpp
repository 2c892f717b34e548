#pragma once
// The typeface of the UI. A web engine's generic faces (its default and
// sans-serif) are whatever the system's sans-serif is, which on many
// systems draws Latin only: a Korean page then mixes two designs in one
// line. The platform lists the installed faces; this picks one that draws
// both.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The first of the known Korean faces that is installed, else the
// system's own Korean sans-serif if it draws Latin too; none keeps the
// engine's default. `installed` holds the families that draw Hangul and
// Latin. Names match without regard to case.
std::optional<std::string> choose_ui_family(const std::vector<std::string>& installed,
                                            std::optional<std::string_view> system_korean_sans);

// Whether two family names are the same one.
bool same_family(std::string_view a, std::string_view b);

}  // namespace shell
