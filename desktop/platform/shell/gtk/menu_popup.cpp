/*
 * Builds a GTK menu from the menu model and opens it over a window's web view, returning without
 * waiting for a choice. Both checks run before a widget exists, so a failure leaves nothing to
 * free. Once open, the menu lives until its deactivation schedules its destruction.
 */
#include "menu_popup.hpp"

#include <gtk/gtk.h>

#include "menu_render.hpp"
#include "menu/menu_text.hpp"
#include "window.hpp"

namespace shell::gtk {

Result<> popup_menu(ShellWindow& window, const std::vector<MenuItem>& items,
                    std::optional<PopupPoint> at) {
  GtkWidget* view = GTK_WIDGET(window.web_view());
  if (!gtk_widget_get_mapped(view)) return fail("the window '" + window.label() + "' is not shown");
  // The same filter as in MenuRenderer::fill, so a list made up only of actions this platform does
  // not offer fails here.
  if (shown_items(items, offers).empty()) return fail("the menu holds nothing to show");

  GtkWidget* menu = gtk_menu_new();
  fill_menu(window.app(), &window, GTK_MENU(menu), items);
  gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);
  // The menu goes once it has closed; a chosen item is activated after the
  // menu is deactivated, so it goes from the event loop.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer m) {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  if (at) {
    GtkWidget* top = GTK_WIDGET(window.gtk_window());
    int x = 0, y = 0;
    // The rectangle below is read in the top-level window's coordinates, so the point is moved
    // there from the web view's. Fractions are cut first: 10.9 becomes 10.
    gtk_widget_translate_coordinates(view, top, int(at->x), int(at->y), &x, &y);
    GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(top), &rect,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  }
  return {};
}

}  // namespace shell::gtk
