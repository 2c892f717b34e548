/*
 * Lowers ASCII letters only, whatever the locale, then compares endings: "Yaru-Dark" counts as
 * dark, "darkness" does not.
 */
#include "app/appearance.hpp"

#include <algorithm>
#include <string>

namespace shell {

bool prefers_dark_theme(bool dark_switch, std::string_view theme_name) {
  std::string lower(theme_name);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return dark_switch || lower.ends_with("-dark") || lower.ends_with(":dark");
}

}  // namespace shell
