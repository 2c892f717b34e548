#pragma once
// Colours as pages and the configuration write them, read once here: the
// platform is handed the components.
#include <optional>
#include <string_view>

namespace shell {

// Each component from 0 to 1.
struct Rgba {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const Rgba&) const = default;
};

// "#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb", "rgb(r, g, b)" and
// "rgba(r, g, b, a)" (components 0 to 255 or percentages, alpha 0 to 1,
// each clamped), or a colour name ("red", "Dark Slate Gray"; case and
// spaces do not matter). None for anything else.
std::optional<Rgba> parse_colour(std::string_view text);

}  // namespace shell
