/*
 * Carries a choice in a shown menu through to its effects. The target window is settled first and
 * kept alive by a shared pointer while the event and the action run. perform_menu_action then
 * splits the actions in two: Hide and Quit concern the whole application and run without a window,
 * while the others need one that is still open.
 */
#include "menu/menu_choice.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
#include "menu/menu_objects.hpp"

namespace shell {

std::shared_ptr<PlatformWindow> active_window(Runtime& app) {
  const auto open = app.open_windows();
  for (const auto& w : open) {
    if (w->flags().focused) return w;
  }
  return open.empty() ? nullptr : open.front();
}

void menu_item_chosen(Runtime& app, PlatformWindow* window, const MenuChoice& choice,
                      const AboutInfo& about) {
  // A window that closed while its menu was up gets nothing: no check state, no event and no
  // action.
  if (window && !window->open()) return;
  // Held: the action may close the window or end the application.
  const std::shared_ptr<PlatformWindow> target =
      window ? window->shared_from_this() : active_window(app);
  if (choice.check && choice.object) {
    if (window) app.bar_item_checked(choice.object, choice.checked);
    // The serial finds no object once the page's object has ended, and the choice then changes no
    // state here.
    if (auto object = MenuRegistry::of(app.handle()).by_serial(choice.object)) {
      (void)object->set_checked(choice.checked);
    }
  }
  if (!choice.id.empty()) {
    nlohmann::json payload{{"id", choice.id}};
    // Only check items carry "checked", so its absence tells the page that the item has no state.
    if (choice.check) payload["checked"] = choice.checked;
    app.emit("menu", payload, window ? std::optional(window->label()) : std::nullopt);
  }
  // Last: Quit and Close Window end the window or the application.
  perform_menu_action(app, target.get(), choice.action, about);
}

void perform_menu_action(Runtime& app, PlatformWindow* window, MenuAction action,
                         const AboutInfo& about) {
  switch (action) {
    case MenuAction::Hide:
      for (const auto& w : app.open_windows()) w->hide();
      return;
    case MenuAction::Quit:
      app.exit(0);
    default:
      break;
  }
  // Holding the pointer keeps the object alive, not the window open, so this is tested again here.
  if (!window || !window->open()) return;
  switch (action) {
    case MenuAction::About:
      window->show_about(about);
      break;
    case MenuAction::CloseWindow:
      window->close();
      break;
    case MenuAction::Undo:
    case MenuAction::Redo:
    case MenuAction::Cut:
    case MenuAction::Copy:
    case MenuAction::Paste:
    case MenuAction::SelectAll:
      window->edit(action);
      break;
    case MenuAction::ToggleFullScreen:
      window->set(WindowSwitch::Fullscreen, !window->flags().fullscreen);
      break;
    case MenuAction::Minimize:
      window->set(WindowSwitch::Minimized, true);
      break;
    case MenuAction::Zoom:
      window->set(WindowSwitch::Maximized, !window->flags().maximized);
      break;
    default:
      // None, and what this application's menus never act on: Services,
      // Hide Others (the platform leaves them out where it has none).
      break;
  }
}

}  // namespace shell
