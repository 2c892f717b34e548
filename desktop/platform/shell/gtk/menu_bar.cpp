#include "menu_bar.hpp"

#include <memory>

#include "gobject.hpp"
#include "gtk_app.hpp"
#include "menu_render.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

constexpr const char* kBarKey = "shell-menu-bar";

// The bar of one window: the widget and the shortcuts it binds on the
// window. The model it shows is the core's.
struct BarView {
  GtkWidget* bar = nullptr;  // owned by the window's box
  GtkWindow* window = nullptr;
  // The window holds the group too, while it is added to it.
  GObjectPtr<GtkAccelGroup> accel;
};

BarView* bar_of(ShellWindow& window) {
  return static_cast<BarView*>(g_object_get_data(G_OBJECT(window.gtk_window()), kBarKey));
}

void render_bar(ShellWindow& window, BarView& view, const Menu& menu, std::uint64_t window_list) {
  MenuRenderer renderer{window.app(), &window, view.accel.get(), menu.about, window_list};
  for (const Submenu& s : menu.submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(view.bar),
                          renderer.submenu(s.title, s.items, s.enabled, s.object, s.id));
  }
  gtk_widget_show_all(view.bar);
}

}  // namespace

Result<int> attach_menu_bar(ShellWindow& window, const Menu& menu, std::uint64_t window_list) {
  GtkWindow* w = window.gtk_window();
  if (bar_of(window)) return fail("the window '" + window.label() + "' has a menu bar already");
  auto* view = new BarView;
  view->window = w;
  view->bar = gtk_menu_bar_new();
  view->accel.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(w, view->accel.get());
  g_object_set_data_full(G_OBJECT(w), kBarKey, view,
                         [](gpointer p) { delete static_cast<BarView*>(p); });
  gtk_box_pack_start(window.box(), view->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(window.box(), view->bar, 0);
  render_bar(window, *view, menu, window_list);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(view->bar, &minimum, &natural);
  return natural;
}

Result<> replace_menu_bar(ShellWindow& window, const Menu& menu, std::uint64_t window_list) {
  BarView* view = bar_of(window);
  if (!view) {
    auto height = attach_menu_bar(window, menu, window_list);
    if (!height) return std::unexpected(height.error());
    return {};
  }
  // The old items go first: their labels still watch the old group's
  // shortcuts, and the group must outlive them.
  clear_menu(GTK_CONTAINER(view->bar));
  // Then a fresh group, so that no shortcut of the old items stays bound.
  gtk_window_remove_accel_group(view->window, view->accel.get());
  view->accel.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(view->window, view->accel.get());
  render_bar(window, *view, menu, window_list);
  return {};
}

}  // namespace shell::gtk
