#pragma once
// How the menu model's texts and item lists are shown by a backend.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.hpp"

namespace shell {

// The title as shown where access keys are not underlined: marks removed,
// "&&" shown as "&" ("Cu&t" -> "Cut").
std::string strip_access_keys(std::string_view title);

// The title in the underscore form of mnemonic labels: "&" before the
// access key becomes "_", "&&" a literal "&", a literal "_" is doubled
// ("Cu&t" -> "Cu_t", "a_b" -> "a__b"). A mark at the end marks nothing.
std::string underscore_mnemonic(std::string_view title);

// The items that a platform shows: those whose standard action it offers,
// with the separators that would then lead, trail or double dropped.
std::vector<const MenuItem*> shown_items(const std::vector<MenuItem>& items,
                                         const std::function<bool(MenuAction)>& offered);

}  // namespace shell
