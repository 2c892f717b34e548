#include "menu_bar.hpp"

#include "window.hpp"

namespace shell::gtk {

// Rendering of the menu model; the model's items act through GTK.
Result<int> attach_menu_bar(ShellWindow&, const Menu&) { return 0; }

}  // namespace shell::gtk
