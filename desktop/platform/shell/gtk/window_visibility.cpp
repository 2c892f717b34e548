// Whether a window is on the user's screen, and bringing it there or
// away: what the hot-key toggles, as the X server and the window manager
// tell it.
#include "gtk_app.hpp"
#include "window.hpp"

// Last: Xlib's macros (None, Status, ...) clash with names above.
#include <gdk/gdkx.h>

namespace shell::gtk {

namespace {

bool supports_hint(GdkWindow* gdk, const char* hint) {
  return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                             gdk_atom_intern_static_string(hint));
}

// On a workspace that the user does not see (sticky windows are on all).
bool on_other_workspace(GdkWindow* gdk) {
  if (!GDK_IS_X11_WINDOW(gdk) || !supports_hint(gdk, "_NET_WM_DESKTOP") ||
      !supports_hint(gdk, "_NET_CURRENT_DESKTOP")) {
    return false;
  }
  const guint32 desktop = gdk_x11_window_get_desktop(gdk);
  return desktop != 0xFFFFFFFF &&
         desktop != gdk_x11_screen_get_current_desktop(gdk_window_get_screen(gdk));
}

// The X server's own map state of the window: GDK does not learn of an
// unmap that a window manager makes without iconifying (one that knows
// _NET_WM_STATE_HIDDEN), nor of one by another client.
int x_map_state(GdkWindow* gdk) {
  if (!GDK_IS_X11_WINDOW(gdk)) return IsViewable;
  GdkDisplay* display = gdk_window_get_display(gdk);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  const Status ok =
      XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), &attributes);
  if (gdk_x11_display_error_trap_pop(display) != 0 || !ok) return IsViewable;
  return attributes.map_state;
}

}  // namespace

// On the user's screen: shown, not minimised, mapped by the window manager
// and on the current workspace. Covered by other windows still counts.
bool ShellWindow::visible_now() const {
  if (!window_ || !gtk_widget_get_visible(window_)) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return false;
  const GdkWindowState state = gdk_window_get_state(gdk);
  if (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return false;
  return x_map_state(gdk) == IsViewable && !on_other_workspace(gdk);
}

namespace {

guint32 server_time(GtkRuntime& app, GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return app.server_time(gdk);
  return GDK_CURRENT_TIME;
}

}  // namespace

bool ShellWindow::is_visible() { return visible_now(); }

void ShellWindow::hide() {
  hold_commits();
  release_held_keys();
  restoring_ = false;
  if (window_) gtk_widget_hide(window_);
}

void ShellWindow::show() {
  GtkWindow* w = GTK_WINDOW(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Unmapped behind GTK's back, the window is shown to GTK and showing it
  // does nothing: it is mapped anew.
  if (gtk_widget_get_visible(window_) && gdk &&
      !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) &&
      x_map_state(gdk) == IsUnmapped) {
    gtk_widget_hide(window_);
  }
  gtk_widget_show(window_);
  gdk = gtk_widget_get_window(window_);
  // The window manager restores a minimised window in its own time.
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) restoring_ = true;
  gtk_window_deiconify(w);
  if (gdk) {
    // Brought to the user's workspace rather than taking the user to it.
    if (on_other_workspace(gdk)) gdk_x11_window_move_to_current_desktop(gdk);
    gdk_window_raise(gdk);
  }
}

void ShellWindow::set_focus() {
  if (!gtk_widget_get_visible(window_)) return;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A window being restored by show() counts as on screen: until the
  // window manager answers, GDK still calls it minimised.
  if (!gdk || ((gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) && !restoring_)) return;
  // A current server timestamp lets the window manager's focus-stealing
  // prevention accept the request even when another application is active.
  gtk_window_present_with_time(GTK_WINDOW(window_), server_time(app_, window_));
  gtk_widget_grab_focus(GTK_WIDGET(view()));
}

}  // namespace shell::gtk
