#pragma once
// What the tray needs of a menu that page script built: a GTK menu to
// attach. The menu commands' objects provide it; the tray looks them up
// in the resource table under this type.
#include <gtk/gtk.h>

#include "resources.hpp"

namespace shell::gtk {

class MenuSource : public Resource {
 public:
  static constexpr std::string_view kKind = "menu";
  std::string_view kind() const override { return kKind; }
  // A menu widget that stays owned by the source and lives as long as it.
  virtual GtkMenu* gtk_menu() = 0;
};

}  // namespace shell::gtk
