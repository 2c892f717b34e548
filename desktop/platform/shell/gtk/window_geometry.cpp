// Where a window is, how large, in which state: the window manager's
// word, and what is asked of it. Sizes are of the content area.
#include "gtk_app.hpp"
#include "window.hpp"

namespace shell::gtk {

// Reads a window's state and rectangles from GTK and GDK, and passes on requests to move, size or
// change it. Readings that need the GDK window get it from gdk(), which is null until the
// top-level is realized, and they fall back or return early then. Callers give content sizes, so
// resize() and apply_limits() both add chrome_height() to reach the height of the whole window.
// State changes are requests to the window manager: flags() read straight after set() may still
// give the old state.
GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkWindow* ShellWindow::gdk() const { return window_ ? gtk_widget_get_window(window_) : nullptr; }

int ShellWindow::chrome_height() {
  int height = 0;
  // Owns the list that GTK allocates for this call; the children in it stay the container's.
  GListPtr children(gtk_container_get_children(GTK_CONTAINER(box_)));
  for (GList* c = children.get(); c; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    // Compares with view_ and not view(), so that measuring does not bring a web view into being.
    // A hidden menu bar takes no room and adds nothing.
    if (child == GTK_WIDGET(view_) || !gtk_widget_get_visible(child)) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    height += natural;
  }
  return height;
}

WindowFlags ShellWindow::flags() {
  GdkWindow* g = gdk();
  // With no GDK window the state is 0, so fullscreen, minimized and always_on_top read false.
  const GdkWindowState state = g ? gdk_window_get_state(g) : GdkWindowState(0);
  GtkWindow* w = gtk_window();
  WindowFlags f;
  f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  f.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  f.maximized = gtk_window_is_maximized(w);
  f.focused = gtk_window_is_active(w);
  f.decorated = gtk_window_get_decorated(w);
  f.resizable = gtk_window_get_resizable(w);
  f.closable = gtk_window_get_deletable(w);
  f.enabled = gtk_widget_get_sensitive(window_);
  return f;
}

namespace {

Rect rect_of(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

Rect ShellWindow::outer_rect() {
  GdkRectangle r{};
  if (GdkWindow* g = gdk()) {
    // The frame extents take in the window manager's title bar and borders. The fallback, for a
    // window not yet realized, has only GTK's own position and size.
    gdk_window_get_frame_extents(g, &r);
  } else {
    gtk_window_get_position(gtk_window(), &r.x, &r.y);
    gtk_window_get_size(gtk_window(), &r.width, &r.height);
  }
  return rect_of(r);
}

Rect ShellWindow::inner_rect() {
  GtkWidget* view = GTK_WIDGET(this->view());
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  GdkRectangle r{0, 0, a.width, a.height};
  int origin_x = 0, origin_y = 0;
  if (GdkWindow* g = gdk()) gdk_window_get_origin(g, &origin_x, &origin_y);
  int dx = 0, dy = 0;
  // The view's offset inside the window, added to the window's origin on screen: with the origin
  // at (100, 50) and a 28 pixel menu bar above the view, the result starts at (100, 78).
  gtk_widget_translate_coordinates(view, window_, 0, 0, &dx, &dy);
  r.x = origin_x + dx;
  r.y = origin_y + dy;
  return rect_of(r);
}

// Relative to the top-level, unlike inner_rect(), which is in screen coordinates: a view under a
// 28 pixel menu bar starts at (0, 28) wherever the window is.
Rect ShellWindow::view_rect() {
  int x = 0, y = 0;
  GtkWidget* view = GTK_WIDGET(this->view());
  gtk_widget_translate_coordinates(view, window_, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  return {double(x), double(y), double(a.width), double(a.height)};
}

double ShellWindow::scale_factor() { return gtk_widget_get_scale_factor(window_); }

std::string ShellWindow::title() {
  const char* title = gtk_window_get_title(gtk_window());
  return title ? title : "";
}

std::optional<Monitor> ShellWindow::monitor() {
  GdkWindow* g = gdk();
  if (!g) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

void ShellWindow::set_title(const std::string& title) {
  gtk_window_set_title(gtk_window(), title.c_str());
}

void ShellWindow::set(WindowSwitch what, bool on) {
  GtkWindow* w = gtk_window();
  switch (what) {
    case WindowSwitch::Maximized:
      on ? gtk_window_maximize(w) : gtk_window_unmaximize(w);
      break;
    case WindowSwitch::Minimized:
      on ? gtk_window_iconify(w) : gtk_window_deiconify(w);
      break;
    case WindowSwitch::Fullscreen:
      on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
      break;
    case WindowSwitch::Resizable:
      gtk_window_set_resizable(w, on);
      break;
    case WindowSwitch::Decorated:
      gtk_window_set_decorated(w, on);
      break;
    case WindowSwitch::AlwaysOnTop:
      gtk_window_set_keep_above(w, on);
      break;
  }
}

void ShellWindow::move(int x, int y) { gtk_window_move(gtk_window(), x, y); }

void ShellWindow::resize(int width, int height) {
  // A content height of 600 under a 28 pixel menu bar asks for a window 628 high.
  gtk_window_resize(gtk_window(), width, height + chrome_height());
}

void ShellWindow::apply_limits(const SizeLimits& content) {
  const SizeLimits l = window_limits(content, chrome_height());
  GdkGeometry g{};
  int hints = 0;
  if (l.min) {
    g.min_width = l.min->first;
    g.min_height = l.min->second;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (l.max) {
    g.max_width = l.max->first;
    g.max_height = l.max->second;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Only the limits named in the hints count. With neither set the hints are 0, which lifts limits
  // from an earlier call.
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &g, GdkWindowHints(hints));
}

bool ShellWindow::primary_button_held() {
  GdkDevice* device = pointer_device();
  if (!device) return false;
  GdkModifierType mask{};
  // Asks for the button state as it is now, not as of the last event. Without a GDK window the
  // mask stays 0 and the answer is false.
  if (GdkWindow* g = gdk()) gdk_window_get_device_position(g, device, nullptr, nullptr, &mask);
  return mask & GDK_BUTTON1_MASK;
}

void ShellWindow::begin_move() {
  GdkDevice* device = pointer_device();
  if (!device) return;
  int x = 0, y = 0;
  // The drag needs the pointer in root window coordinates, which this gives.
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_move_drag(gtk_window(), 1, x, y, gtk_get_current_event_time());
}

}  // namespace shell::gtk
