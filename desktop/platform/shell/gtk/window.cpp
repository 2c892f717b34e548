#include "window.hpp"

#include <cstdio>

#include <gdk/gdkx.h>

#include "bridge.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "about.hpp"
#include "menu_bar.hpp"
#include "pixbuf_decode.hpp"
#include "startup_trace.hpp"
#include "webview.hpp"

namespace shell::gtk {

ShellWindow::ShellWindow(GtkApp& app, const WindowSettings& settings)
    : PlatformWindow(settings), app_(app) {}

ShellWindow::~ShellWindow() {
  if (placeholder_css_) {
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                 GTK_STYLE_PROVIDER(placeholder_css_.get()));
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(GtkApp& app,
                                                         const WindowSettings& settings,
                                                         const std::string& start_url) {
  std::shared_ptr<ShellWindow> window(new ShellWindow(app, settings));
  if (auto r = window->build(start_url); !r) return std::unexpected(r.error());
  return window;
}

namespace {

// Every size the application has, so the window manager picks the nearest.
void set_icons(GtkWindow* window, const Context& context) {
  GObjectListPtr icons;
  auto add = [&](GdkPixbuf* icon) {
    if (icon) icons.reset(g_list_append(icons.release(), icon));
  };
  if (const auto& icon = context.default_window_icon)
    add(pixbuf_of_rgba(icon->width, icon->height, icon->rgba));
  for (const auto& png : context.window_icon_pngs) {
    if (auto decoded = decode_pixbuf(ImageFormat::Png, png)) add(*decoded);
  }
  if (icons) gtk_window_set_icon_list(window, icons.get());
}

}  // namespace

Result<> ShellWindow::build(const std::string& start_url) {
  const WindowSettings& s = settings();
  const std::string& name = s.label;
  std::optional<GdkRGBA> placeholder;
  if (const auto& c = PlatformWindow::placeholder()) {
    placeholder = GdkRGBA{c->red, c->green, c->blue, c->alpha};
  }
  // The window shows before its view is made: what would refuse the view
  // refuses the window before anything is on screen.
  if (auto r = check_web_view_settings(s); !r) return std::unexpected(r.error());
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return fail("could not create the window '" + name + "'");
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, s.title.c_str());
  gtk_window_set_resizable(w, s.resizable);
  gtk_window_set_decorated(w, s.decorated);
  gtk_window_set_deletable(w, s.closable);
  gtk_window_set_keep_above(w, s.always_on_top);
  gtk_window_set_keep_below(w, s.always_below);
  gtk_window_set_accept_focus(w, s.focusable);
  gtk_window_set_focus_on_map(w, s.focused);
  gtk_window_set_role(w, name.c_str());
  if (s.on_all_workspaces) gtk_window_stick(w);
  set_icons(w, app_.context());

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  // Every window carries the application's bar.
  int bar_height = 0;
  if (const Menu* bar_model = app_.menu_bar()) {
    auto bar = attach_menu_bar(*this, *bar_model, app_.menu_bar_window_list());
    if (!bar) return std::unexpected(bar.error());
    bar_height = *bar;
  }

  // Sizes are of the content area: the web view keeps them, the menu bar
  // adds its own height.
  gtk_window_set_default_size(w, int(s.width), int(s.height) + bar_height);
  if (s.x && s.y) {
    gtk_window_move(w, int(*s.x), int(*s.y));
  } else if (s.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  if (s.maximized) gtk_window_maximize(w);
  if (s.fullscreen) gtk_window_fullscreen(w);

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  // Before the window's own handler passes the change on to the view.
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

  gtk_widget_show_all(box_);
  // The limits are of the content area, as the page's are: the menu bar,
  // shown now, comes on top.
  if (limits().min || limits().max) apply_limits(limits());
  if (placeholder) paint_placeholder(*placeholder);
  start_url_ = start_url;
  if (!app_.starting()) {
    if (s.visible) show_now();
    return make_view();
  }
  // At start the window is shown, and then its view made, just after the
  // ready sequence, ahead of anything else the loop has: the hot-key is
  // registered before the window manager maps the window (its grab of the
  // server while it takes the window on would hold the registration up
  // until after the map), and the view's load starts the engine's
  // processes, which the page waits for longest. Making the view waits for
  // the engine, still loading while the window maps. Whatever needs the
  // view before then makes it at once.
  show_pending_ = s.visible;
  view_pending_ = true;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* weak = static_cast<std::weak_ptr<ShellWindow>*>(data);
        if (auto window = weak->lock(); window && !window->destroyed()) {
          window->show_if_pending();
          (void)window->view();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<ShellWindow>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<ShellWindow>*>(data); });
  return {};
}

// On screen before the web view exists: the engine may still be loading,
// and the window needs none of it to map. Until the page's first frame the
// window shows its placeholder.
void ShellWindow::show_now() {
  const WindowSettings& s = settings();
  gtk_widget_show(window_);
  // With activation at launch off, the application opens its windows
  // without taking the focus from the application in front.
  if (s.focused && app_.activates_at_launch()) gtk_window_present(GTK_WINDOW(window_));
  gdk_display_flush(gtk_widget_get_display(window_));
  startup_mark("window shown");
}

void ShellWindow::show_if_pending() {
  if (!show_pending_ || !window_) return;
  show_pending_ = false;
  show_now();
}

WebKitWebView* ShellWindow::view() {
  if (view_pending_ && window_) {
    view_pending_ = false;
    making_at_start_ = true;
    // A window of the start without its view ends the start, as one that
    // could not be made does.
    if (auto r = make_view(); !r) fatal("Failed to setup app: " + r.error().message);
  }
  return view_;
}

Result<> ShellWindow::make_view() {
  const WindowSettings& s = settings();
  auto view = create_web_view(app_, *this);
  if (!view) return std::unexpected(view.error());
  view_ = *view;
  startup_mark("view made");
  watch_composition();
  if (const auto& c = PlatformWindow::placeholder()) {
    const GdkRGBA placeholder{c->red, c->green, c->blue, c->alpha};
    webkit_web_view_set_background_color(view_, &placeholder);
  }
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_view_key), this);
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_view_key_left), this);
  if (!s.first_click_reaches_page) {
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  }
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view_));
  // The window gave its focus to the first child that takes it when it
  // was shown, and the view did not exist then.
  if (s.visible && !gtk_window_get_focus(GTK_WINDOW(window_)))
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  // A view already shown gives the page its size from the start.
  if (making_at_start_) {
    startup_mark("load");
    load(start_url_);
    startup_mark("load called");
    return {};
  }
  // Loading starts the engine's processes, which holds the main loop a
  // while: not within the call that made the window.
  app_.post([weak = weak_from_this()] {
    if (auto window = weak.lock(); window && !window->destroyed()) window->load(window->start_url_);
  });
  return {};
}

// Every layer that can reach the screen before the page's first frame
// shows the colour: the X window itself (what the X server fills in as
// soon as the window is mapped, before the toolkit has drawn anything),
// the toolkit's window background, and the web view's own background.
// The menu bar keeps the theme's background.
void ShellWindow::paint_placeholder(const GdkRGBA& colour) {
  // By a class of the window, so the rule also reaches a menu bar made
  // later (a page may replace the bar).
  const auto byte = [](double c) { return unsigned(c * 255 + 0.5) & 0xff; };
  char name[32];
  std::snprintf(name, sizeof name, "placeholder-%02x%02x%02x%02x", byte(colour.red),
                byte(colour.green), byte(colour.blue), byte(colour.alpha));
  GCharPtr css_colour(gdk_rgba_to_string(&colour));
  const std::string css = std::string("window.") + name +
                          " { background-color: " + css_colour.get() + "; } window." + name +
                          " > box > menubar { background-color: @theme_bg_color; }";
  placeholder_css_.reset(gtk_css_provider_new());
  gtk_css_provider_load_from_data(placeholder_css_.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_),
                                            GTK_STYLE_PROVIDER(placeholder_css_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window_), name);
  gtk_widget_realize(window_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window_), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void ShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  // The view goes after this object: nothing of it may call back here.
  if (self->view_) g_signal_handlers_disconnect_by_data(self->view_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  // May release the last reference to this object.
  self->app_.window_closed(self);
}

gboolean ShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  self->activated_at_ = g_get_monotonic_time();
  // A grab that ends just after the window hid hands it the focus back
  // for a moment; the commits stay held until it is shown again.
  if (gtk_widget_get_visible(self->window_)) self->release_commits();
  self->app_.window_focused();
  return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->hold_commits();
  return FALSE;
}

gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Restored, or minimised again: the state is the window manager's word.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    static_cast<ShellWindow*>(data)->restoring_ = false;
  return FALSE;
}

// A click into an inactive window only activates it. The window manager
// may hand over the focus just before it passes the click on, so a press
// that follows the activation at once counts as the activating one.
gboolean ShellWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  constexpr gint64 kActivationWindowUs = 150'000;
  if (event->type == GDK_BUTTON_RELEASE) {
    const bool swallowed = self->swallowing_click_;
    self->swallowing_click_ = false;
    return swallowed;
  }
  if (event->type != GDK_BUTTON_PRESS) return self->swallowing_click_;
  GtkWindow* w = self->gtk_window();
  const bool active = gtk_window_is_active(w);
  if (active && g_get_monotonic_time() - self->activated_at_ >= kActivationWindowUs) return FALSE;
  if (!active) gtk_window_present_with_time(w, event->time);
  self->swallowing_click_ = true;
  return TRUE;
}

void ShellWindow::close() {
  if (!window_) return;
  // The same path as the window manager's close button.
  EventPtr event(gdk_event_new(GDK_DELETE));
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
  event->any.send_event = TRUE;
  gboolean handled = FALSE;
  g_signal_emit_by_name(window_, "delete-event", event.get(), &handled);
  event.reset();
  if (!handled && window_) gtk_widget_destroy(window_);
}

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

gboolean ShellWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  if (event->send_event) return FALSE;
  if (event->type == GDK_KEY_PRESS) {
    self->held_keys_[event->hardware_keycode].reset(
        gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  } else {
    self->held_keys_.erase(event->hardware_keycode);
  }
  return FALSE;
}

gboolean ShellWindow::on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  for (auto& seen : self->seen_presses_) {
    if (seen.time == event->time && seen.code == event->hardware_keycode) {
      ++seen.times;
      return FALSE;
    }
  }
  self->seen_presses_.push_back({event->time, event->hardware_keycode, 1});
  if (self->seen_presses_.size() > 8) self->seen_presses_.pop_front();
  return FALSE;
}

// Runs only for presses the engine did not take. The engine takes every
// press once and hands back, as a second delivery, those the page left
// unhandled, after a note to pass on the next press it gets. When the
// window hid before the hand-back (the Alt of the combination that hides
// it), the hand-back never arrives and the note stays: the engine would
// pass on the first key after the window is shown instead of giving it to
// the page. A press left on its first delivery is given to the engine
// again, the note now spent.
gboolean ShellWindow::on_view_key_left(GtkWidget* view, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  for (const auto& seen : self->seen_presses_) {
    if (seen.time != event->time || seen.code != event->hardware_keycode) continue;
    if (seen.times != 1) return FALSE;
    gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  return FALSE;
}

// Keys still held when the window goes (the Alt of the combination that
// hides it) would be released elsewhere, and the page would see a key that
// never comes up: it gets their releases now.
void ShellWindow::release_held_keys() {
  auto held = std::move(held_keys_);
  held_keys_.clear();
  for (const auto& [code, press] : held) {
    EventPtr release(gdk_event_copy(press.get()));
    release->key.type = GDK_KEY_RELEASE;
    release->key.send_event = TRUE;
    release->key.time = gtk_get_current_event_time();
    gtk_widget_event(window_, release.get());
    if (!window_) return;
  }
}

// A syllable still being composed when the window hides or loses the focus
// is committed to the page once. Losing the focus, the engine confirms the
// composition it shows in the page and then tells the input method, which
// commits the same text again; a key the input method was still working on
// then (the Alt of the combination that hides the window) can end the
// composition once more. So from the moment the window loses the focus or
// hides with a composition in the page until it has the focus again on
// screen, the engine gets no commit from the input method. Without one in
// the page (the input method ended it, its commit still on the way), the
// commit that follows is the only copy and goes through.
void ShellWindow::watch_composition() {
  WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view_);
  if (!im) return;
  g_signal_connect(im, "preedit-started", G_CALLBACK(on_composition_empty), this);
  g_signal_connect(im, "preedit-finished", G_CALLBACK(on_composition_empty), this);
  g_signal_connect(im, "committed", G_CALLBACK(on_composition_committed), this);
  g_signal_connect(im, "preedit-changed", G_CALLBACK(on_composition_changed), this);
}

// Just started or finished, a composition shows nothing in the page.
void ShellWindow::on_composition_empty(WebKitInputMethodContext*, gpointer self) {
  static_cast<ShellWindow*>(self)->composing_ = false;
}

void ShellWindow::on_composition_committed(WebKitInputMethodContext*, const char*, gpointer self) {
  static_cast<ShellWindow*>(self)->composing_ = false;
}

void ShellWindow::on_composition_changed(WebKitInputMethodContext* im, gpointer self) {
  gchar* raw = nullptr;
  webkit_input_method_context_get_preedit(im, &raw, nullptr, nullptr);
  GCharPtr text(raw);
  static_cast<ShellWindow*>(self)->composing_ = text && *text;
}

void ShellWindow::hold_commits() {
  // The window's handlers may run before its view exists and after it is gone.
  if (!view_ || !composing_ || held_commits_) return;
  WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view_);
  if (!im) return;
  // The engine ends the composition as the window goes.
  composing_ = false;
  held_commits_ = GObjectPtr<WebKitInputMethodContext>::ref(im);
  const guint committed = g_signal_lookup("committed", WEBKIT_TYPE_INPUT_METHOD_CONTEXT);
  const auto match = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
  while (gulong handler = g_signal_handler_find(im, match, committed, 0, nullptr, nullptr, nullptr)) {
    g_signal_handler_block(im, handler);
    held_handlers_.push_back(handler);
  }
}

void ShellWindow::release_commits() {
  if (!held_commits_) return;
  for (gulong handler : held_handlers_) g_signal_handler_unblock(held_commits_.get(), handler);
  held_handlers_.clear();
  held_commits_.reset();
}

namespace {

guint32 server_time(GtkApp& app, GtkWidget* widget) {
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

namespace shell::gtk {

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkWindow* ShellWindow::gdk() const { return window_ ? gtk_widget_get_window(window_) : nullptr; }

int ShellWindow::chrome_height() {
  int height = 0;
  GListPtr children(gtk_container_get_children(GTK_CONTAINER(box_)));
  for (GList* c = children.get(); c; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    if (child == GTK_WIDGET(view_) || !gtk_widget_get_visible(child)) continue;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    height += natural;
  }
  return height;
}

WindowFlags ShellWindow::flags() {
  GdkWindow* g = gdk();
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
  gtk_widget_translate_coordinates(view, window_, 0, 0, &dx, &dy);
  r.x = origin_x + dx;
  r.y = origin_y + dy;
  return rect_of(r);
}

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
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &g, GdkWindowHints(hints));
}

bool ShellWindow::primary_button_held() {
  GdkDevice* device = pointer_device();
  if (!device) return false;
  GdkModifierType mask{};
  if (GdkWindow* g = gdk()) gdk_window_get_device_position(g, device, nullptr, nullptr, &mask);
  return mask & GDK_BUTTON1_MASK;
}

void ShellWindow::begin_move() {
  GdkDevice* device = pointer_device();
  if (!device) return;
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_move_drag(gtk_window(), 1, x, y, gtk_get_current_event_time());
}

void ShellWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

void ShellWindow::load(const std::string& url) { webkit_web_view_load_uri(view(), url.c_str()); }

void ShellWindow::load_html(const std::string& html) {
  webkit_web_view_load_html(view(), html.c_str(), "about:blank");
}

void ShellWindow::run_bridge_script(const std::string& script) {
  run_in_bridge_world(view(), script);
}

void ShellWindow::focus_view() { gtk_widget_grab_focus(GTK_WIDGET(view())); }

void ShellWindow::show_view(bool on) {
  on ? gtk_widget_show(GTK_WIDGET(view())) : gtk_widget_hide(GTK_WIDGET(view()));
}

void ShellWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view(), factor); }

void ShellWindow::edit(MenuAction command) {
  const char* name = nullptr;
  switch (command) {
    case MenuAction::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
    case MenuAction::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
    case MenuAction::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
    case MenuAction::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
    case MenuAction::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
    case MenuAction::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    default: return;
  }
  if (view_) webkit_web_view_execute_editing_command(view_, name);
}

void ShellWindow::show_about(const AboutInfo& about) { gtk::show_about(this, about); }

void ShellWindow::set_background(const Rgba& colour) {
  const GdkRGBA rgba{colour.red, colour.green, colour.blue, colour.alpha};
  webkit_web_view_set_background_color(view(), &rgba);
}

bool ShellWindow::inspector_open() {
  return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view())) != nullptr;
}

void ShellWindow::show_inspector(bool on) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view());
  on ? webkit_web_inspector_show(inspector) : webkit_web_inspector_close(inspector);
}

void ShellWindow::print() {
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(view()));
  webkit_print_operation_run_dialog(op.get(), gtk_window());
}

Result<> ShellWindow::popup(const std::vector<MenuItem>& items, std::optional<Point> at) {
  std::optional<PopupPoint> point;
  if (at) point = PopupPoint{at->x, at->y};
  return popup_menu(*this, items, point);
}

}  // namespace shell::gtk
