#pragma once
// Rendering of the menu model as GTK menu widgets, and what a rendered
// item does when chosen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/menu.hpp"

namespace shell::gtk {

class GtkRuntime;
class ShellWindow;

// Whether this platform offers the standard action; those it does not
// (Services, Hide Others) are left out of its menus.
bool offers(MenuAction action);

// Destroys every widget `container` holds.
void clear_menu(GtkContainer* container);

struct MenuRenderer {
  GtkRuntime& app;
  ShellWindow* window;   // nullptr for a menu that no window shows
  GtkAccelGroup* accel;  // nullptr for pop-ups: shortcuts shown, not bound
  const AboutInfo& about;
  // The submenu that lists the windows: a page's, by its object, or else
  // the standard Window menu. None in pop-ups.
  std::optional<std::uint64_t> window_list;

  void fill(GtkMenuShell* shell, const std::vector<MenuItem>& items);
  // A submenu's title item, with its items below it; an empty submenu
  // keeps its title but opens nothing.
  GtkWidget* submenu(const std::string& title, const std::vector<MenuItem>& items, bool enabled,
                     std::uint64_t object, const std::string& id);

 private:
  GtkWidget* render(const MenuItem& item);
};

// Fills `menu`, emptied first, with `items`: a menu that no bar holds (a
// pop-up's, a tray's). Choices act on `window`, or when it is nullptr on
// the active window, else the first.
void fill_menu(GtkRuntime& app, ShellWindow* window, GtkMenu* menu, const std::vector<MenuItem>& items);

}  // namespace shell::gtk
