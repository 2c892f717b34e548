/*
 * Decides which submenu lists the open windows, builds its entries from the runtime's current
 * windows, and brings back the window whose label was chosen.
 */
#include "menu/window_list.hpp"

#include "app/runtime.hpp"
#include "shell/menu.hpp"

namespace shell {

bool lists_windows(std::optional<std::uint64_t> window_list, std::uint64_t object,
                   std::string_view id) {
  if (!window_list) return false;
  // With 7 named only object 7 matches, whatever its id; with 0 a page object never matches, even
  // under the Window menu's id.
  return *window_list ? object == *window_list : object == 0 && id == kWindowMenuId;
}

std::vector<WindowListEntry> window_list_entries(Runtime& app, const PlatformWindow* current) {
  std::vector<WindowListEntry> out;
  for (const auto& window : app.open_windows()) {
    std::string title = window->title();
    if (title.empty()) title = window->label();
    out.push_back({window->label(), std::move(title), window.get() == current});
  }
  return out;
}

void window_list_entry_chosen(Runtime& app, std::string_view label) {
  // A label that finds no window is ignored.
  if (auto window = app.find_window(label)) {
    window->show();
    window->set_focus();
  }
}

}  // namespace shell
