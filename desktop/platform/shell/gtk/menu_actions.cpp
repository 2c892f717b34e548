/*
 * Turns a menu item's action into calls on GTK or on the web view. Actions on the whole
 * application come first and need no window; the rest act on the window passed in, with editing
 * commands going to the page through its web view. The choice of the active window is separate:
 * nothing here falls back to it when no window is passed.
 */
#include "menu_actions.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "about.hpp"
#include "gtk_app.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

void toggle_full_screen(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Before the window is realized there is no GdkWindow to read the state from, so it counts as
  // not full screen and the toggle asks for full screen.
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(w);
  } else {
    gtk_window_fullscreen(w);
  }
}

void edit(ShellWindow& window, const char* command) {
  if (WebKitWebView* view = window.web_view())
    webkit_web_view_execute_editing_command(view, command);
}

// Hides every window of the application; they stay alive, and showing one
// (the hot-key does) brings it back as it was.
void hide_application() {
  GListPtr all(gtk_window_list_toplevels());
  for (GList* w = all.get(); w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    // Toplevels in GTK's list include pop-up windows, such as those that hold menus; these are
    // skipped.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL)
      gtk_widget_hide(GTK_WIDGET(window));
  }
}

}  // namespace

std::shared_ptr<ShellWindow> active_window(GtkApp& app) {
  std::shared_ptr<ShellWindow> first;
  for (const auto& open : app.open_windows()) {
    auto* window = dynamic_cast<ShellWindow*>(open.get());
    // Destroyed windows can still be listed, so they are passed over before their GTK window is
    // touched. With none left, the result is null.
    if (!window || window->destroyed()) continue;
    if (gtk_window_is_active(window->gtk_window())) return window->shared_from_this();
    if (!first) first = window->shared_from_this();
  }
  return first;
}

void perform_action(GtkApp& app, ShellWindow* window, MenuAction action, const AboutInfo& about) {
  switch (action) {
    case MenuAction::None:
    case MenuAction::Services:
    case MenuAction::HideOthers:
      return;
    case MenuAction::About:
      show_about(window, about);
      return;
    case MenuAction::Hide:
      hide_application();
      return;
    case MenuAction::Quit:
      app.exit(0);
    default:
      break;
  }
  // Must stay between the two switches: everything below dereferences the window, while About and
  // Hide above work without one.
  if (!window) return;
  GtkWindow* w = window->gtk_window();
  switch (action) {
    case MenuAction::CloseWindow:
      window->close();
      break;
    case MenuAction::Undo:
      edit(*window, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuAction::Redo:
      edit(*window, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuAction::Cut:
      edit(*window, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuAction::Copy:
      edit(*window, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuAction::Paste:
      edit(*window, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuAction::SelectAll:
      edit(*window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuAction::ToggleFullScreen:
      toggle_full_screen(w);
      break;
    case MenuAction::Minimize:
      gtk_window_iconify(w);
      break;
    case MenuAction::Zoom:
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else {
        gtk_window_maximize(w);
      }
      break;
    default:
      break;
  }
}

}  // namespace shell::gtk
