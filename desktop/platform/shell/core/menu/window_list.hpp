#pragma once
// The submenu that lists the open windows below its own items, whichever
// platform shows it: which submenu it is, what it lists, what choosing an
// entry does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class PlatformWindow;
class Runtime;

// Whether the submenu made from the page object `object` (with the id
// `id`) lists the windows: the page's window-list submenu, or while it has
// named none (0) the standard Window menu. None in menus without one.
bool lists_windows(std::optional<std::uint64_t> window_list, std::uint64_t object,
                   std::string_view id);

struct WindowListEntry {
  std::string label;
  std::string title;  // the window's title, its label while it has none
  bool current = false;
};

// One entry per open window, in order; `current` (the window whose menu
// it is) is marked.
std::vector<WindowListEntry> window_list_entries(Runtime& app, const PlatformWindow* current);

// An entry was chosen: its window comes back and takes the focus.
void window_list_entry_chosen(Runtime& app, std::string_view label);

}  // namespace shell
