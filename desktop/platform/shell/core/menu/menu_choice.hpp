#pragma once
// What choosing an item of a shown menu does, whichever platform showed
// it: the page hears the item's id, then its standard action happens.
#include <cstdint>
#include <memory>
#include <string>

#include "platform.hpp"
#include "shell/menu.hpp"

namespace shell {

class Runtime;

// The application's active window: the one with the focus, else the
// first open one; nullptr when none is open.
std::shared_ptr<PlatformWindow> active_window(Runtime& app);

struct MenuChoice {
  MenuAction action = MenuAction::None;
  std::string id;            // the page's id of the item; empty for none
  std::uint64_t object = 0;  // the page object it was made from; 0 for none
  bool check = false;        // a check item, whose state is now `checked`
  bool checked = false;
};

// An item was chosen from the bar or a pop-up of `window`, or, when that
// is nullptr, from a menu shown elsewhere (a tray's): the page objects take
// the check state, the page hears "menu" {id, checked} (only that
// window's page when there is one), then the action acts on `window`, or
// on the active window.
void menu_item_chosen(Runtime& app, PlatformWindow* window, const MenuChoice& choice,
                      const AboutInfo& about);

// What a standard action means. Hide hides every window (showing one
// brings it back as it was); Quit ends the application with status 0;
// Zoom maximises or puts back; Full Screen switches it on or off. An
// action on a window does nothing without one.
void perform_menu_action(Runtime& app, PlatformWindow* window, MenuAction action,
                         const AboutInfo& about);

}  // namespace shell
