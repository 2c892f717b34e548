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

ShellWindow::ShellWindow(GtkRuntime& app, const WindowSettings& settings)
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

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(GtkRuntime& app,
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
  self->first_click_.activated(g_get_monotonic_time());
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

// Which clicks only activate the window is the core's (FirstClick).
gboolean ShellWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ShellWindow*>(data);
  if (event->type == GDK_BUTTON_RELEASE) return self->first_click_.release();
  if (event->type != GDK_BUTTON_PRESS) return self->first_click_.kept();
  GtkWindow* w = self->gtk_window();
  const bool active = gtk_window_is_active(w);
  if (!self->first_click_.press(active, g_get_monotonic_time())) return FALSE;
  if (!active) gtk_window_present_with_time(w, event->time);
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

void ShellWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

}  // namespace shell::gtk
