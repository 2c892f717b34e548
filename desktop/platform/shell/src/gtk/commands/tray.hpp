#pragma once
// The seam between tray icons and page menus: the menu group knows how to
// turn a page menu into GTK widgets, the tray group shows them.
#include <functional>

#include <gtk/gtk.h>

#include "resources.hpp"
#include "shell/app.hpp"

namespace shell::gtk {

// Makes a new GTK menu (a floating reference) for the page menu held
// under `menu`, whose choices reach the page as the menu group reports
// them; or says why it cannot.
using TrayMenuMaker = std::function<Result<GtkWidget*>(const AppHandle& app, ResourceTable::Id menu)>;

// Installed by the menu group when it registers its commands.
void set_tray_menu_maker(TrayMenuMaker maker);

}  // namespace shell::gtk
