// The window group: state queries of windows and monitors, the maximize
// toggle, and the window changers. Positions and sizes are logical pixels,
// as in the window settings; the inner rectangle is the web view's.
#include <map>

#include <gdk/gdk.h>

#include "gtk_app.hpp"
#include "commands/commands.hpp"
#include "commands/support.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// Also stands for "no bound" in a maximum size when only the other side has one.
constexpr double kMaxLength = 32767;  // what X11 geometry can carry

using WindowFn = std::function<Result<json>(ShellWindow&, const json& args)>;

// Registers a command on the window that the call names or sends it.
void add(CommandRegistry& registry, std::string_view name, WindowFn fn) {
  // The shared pointer from target_window lives until fn returns, so the window stays valid for
  // the whole command.
  add_on_main(registry, "window", name,
              [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto window = target_window(args, caller, app);
                if (!window) return std::unexpected(window.error());
                return fn(**window, args);
              });
}

// Null until the GTK window is realized. The callers below test for that, since a command may
// reach a window that has not been shown yet.
GdkWindow* gdk_of(ShellWindow& w) { return gtk_widget_get_window(GTK_WIDGET(w.gtk_window())); }

// A window with no GdkWindow yet counts as having no state bits, so has_state answers false for
// it.
GdkWindowState state_of(ShellWindow& w) {
  GdkWindow* gdk = gdk_of(w);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

bool has_state(ShellWindow& w, GdkWindowState bit) { return (state_of(w) & bit) != 0; }

// The frame around the window, as the window manager draws it.
GdkRectangle outer_rect(ShellWindow& w) {
  GdkRectangle r{};
  if (GdkWindow* gdk = gdk_of(w)) {
    // Screen coordinates, with the title bar and borders included. Before the window is realized
    // there is no frame to measure, and GTK's own position and size are used instead.
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    gtk_window_get_position(w.gtk_window(), &r.x, &r.y);
    gtk_window_get_size(w.gtk_window(), &r.width, &r.height);
  }
  return r;
}

// The web view's rectangle on the screen.
GdkRectangle inner_rect(ShellWindow& w) {
  // Adds the view's offset inside the window to the window's origin on the screen. With an origin
  // of (100, 50) and a menu bar of 25 pixels above the view, the rectangle starts at (100, 75).
  GtkWidget* view = GTK_WIDGET(w.web_view());
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  GdkRectangle r{0, 0, a.width, a.height};
  int origin_x = 0, origin_y = 0;
  // Without a GdkWindow the origin stays (0, 0), and the position is then only relative to the
  // window.
  if (GdkWindow* gdk = gdk_of(w)) gdk_window_get_origin(gdk, &origin_x, &origin_y);
  int dx = 0, dy = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(w.gtk_window()), 0, 0, &dx, &dy);
  r.x = origin_x + dx;
  r.y = origin_y + dy;
  return r;
}

GdkMonitor* monitor_of(ShellWindow& w) {
  GdkWindow* gdk = gdk_of(w);
  if (!gdk) return nullptr;
  // For a window lying across several monitors GDK picks one of them, so there is an answer
  // whenever the window is realized.
  return gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
}

// Dark when the application preference says so or when the theme's name ends in a dark marker.
// Both are needed, as a desktop can select a dark theme by name alone and leave the preference
// off.
bool prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  // g_object_get hands over a copy of the theme name, which has to be freed here.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  bool result = dark;
  if (theme) {
    // Lower case first, so that "Adwaita-Dark" matches "-dark" just as "Adwaita-dark" does.
    GCharPtr lower(g_ascii_strdown(theme, -1));
    result = result || g_str_has_suffix(lower.get(), "-dark") || g_str_has_suffix(lower.get(), ":dark");
    g_free(theme);
  }
  return result;
}

// A theme fixed in the window's settings wins; only FollowSystem looks at the desktop.
std::string theme_of(ShellWindow& w) {
  switch (w.settings().theme) {
    case Theme::Light:
      return "light";
    case Theme::Dark:
      return "dark";
    case Theme::FollowSystem:
      break;
  }
  return prefers_dark() ? "dark" : "light";
}

// Each step depends on the one before, so a missing display, seat or pointer device all end in the
// same error.
Result<GdkDevice*> pointer() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return fail("this display has no pointer");
  return device;
}

// Size limits as the page last set them, per window; the settings give the
// starting values.
struct Limits {
  // Width and height of the web view's area, without the chrome that apply_limits adds. An empty
  // optional means no limit on that side.
  std::optional<std::pair<int, int>> min, max;
};

// Finds the window's entry or makes it from the settings. The settings are read only when the
// entry is made; after that the page's changes stand.
Limits& limits_of(ShellWindow& w) {
  static std::map<ShellWindow*, Limits> limits;
  auto [it, added] = limits.try_emplace(&w);
  if (added) {
    const WindowSettings& s = w.settings();
    // One given side is enough to make a limit. A minimum width of 400 alone gives {400, 0}, which
    // leaves the height free.
    if (s.min_width || s.min_height) it->second.min = {int(s.min_width.value_or(0)), int(s.min_height.value_or(0))};
    if (s.max_width || s.max_height) {
      it->second.max = {int(s.max_width.value_or(kMaxLength)), int(s.max_height.value_or(kMaxLength))};
    }
    // The entry goes with its window.
    g_signal_connect(w.gtk_window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer key) {
                       limits.erase(static_cast<ShellWindow*>(key));
                     }),
                     &w);
  }
  // A std::map does not move its entries, so this reference survives the adding of other windows
  // and ends only when the entry is erased.
  return it->second;
}

// Sends both limits together, because each call to GTK replaces the hints from the one before.
// Sending only the changed limit would drop the other.
void apply_limits(ShellWindow& w) {
  const Limits& l = limits_of(w);
  // Pages give sizes for the web view, while GTK limits the whole window content. With a chrome
  // height of 25, a minimum of 400 by 300 becomes 400 by 325.
  const int chrome = chrome_height(w);
  GdkGeometry g{};
  // Only limits that exist set their bit. With neither set it stays 0, which lifts both limits.
  int hints = 0;
  if (l.min) {
    g.min_width = l.min->first;
    g.min_height = l.min->second + chrome;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (l.max) {
    g.max_width = l.max->first;
    g.max_height = l.max->second + chrome;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(w.gtk_window(), nullptr, &g, GdkWindowHints(hints));
}

// Has three outcomes: a size, an empty optional when both sides are absent, and an error. The
// empty optional is a success and tells the caller to remove the limit.
Result<std::optional<std::pair<int, int>>> optional_size(const json& args) {
  auto width = args::optional_number(args, "width", 0, kMaxLength);
  if (!width) return std::unexpected(width.error());
  auto height = args::optional_number(args, "height", 0, kMaxLength);
  if (!height) return std::unexpected(height.error());
  if (!*width && !*height) return std::optional<std::pair<int, int>>();
  // One side alone is refused rather than filled in, unlike in the settings.
  if (!*width || !*height) return fail("give both 'width' and 'height', or neither");
  // The conversion to int cuts off fractions: 640.7 becomes 640.
  return std::optional<std::pair<int, int>>(std::pair{int(**width), int(**height)});
}

// The answer of commands that succeed with nothing to report: JSON null.
json done() { return nullptr; }

// Registers the commands that read state, together with toggle_maximize. Those that concern the
// whole desktop, such as the monitors, are registered directly, as they need no target window.
void add_queries(CommandRegistry& r) {
  add_on_main(r, "window", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    json labels = json::array();
    for (const Window& w : app.windows()) labels.push_back(w.label());
    return labels;
  });
  add(r, "scale_factor", [](ShellWindow& w, const json&) -> Result<json> {
    // A whole number in GTK 3: at 2, a logical size of 800 covers 1600 device pixels.
    return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()));
  });
  add(r, "inner_position", [](ShellWindow& w, const json&) -> Result<json> {
    const GdkRectangle rr = inner_rect(w);
    return point(rr.x, rr.y);
  });
  add(r, "outer_position", [](ShellWindow& w, const json&) -> Result<json> {
    const GdkRectangle rr = outer_rect(w);
    return point(rr.x, rr.y);
  });
  add(r, "inner_size", [](ShellWindow& w, const json&) -> Result<json> {
    const GdkRectangle rr = inner_rect(w);
    return size(rr.width, rr.height);
  });
  add(r, "outer_size", [](ShellWindow& w, const json&) -> Result<json> {
    const GdkRectangle rr = outer_rect(w);
    return size(rr.width, rr.height);
  });
  add(r, "is_fullscreen", [](ShellWindow& w, const json&) -> Result<json> {
    // Read from what the window system last reported, so right after set_fullscreen this may still
    // give the old value.
    return has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
  });
  add(r, "is_minimized", [](ShellWindow& w, const json&) -> Result<json> {
    return has_state(w, GDK_WINDOW_STATE_ICONIFIED);
  });
  add(r, "is_maximized", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_window_is_maximized(w.gtk_window()));
  });
  add(r, "is_focused", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_window_is_active(w.gtk_window()));
  });
  add(r, "is_decorated", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_window_get_decorated(w.gtk_window()));
  });
  add(r, "is_resizable", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_window_get_resizable(w.gtk_window()));
  });
  // GTK has no switches of its own for these two; the settings decide,
  // and a window that cannot be resized cannot be maximized either.
  add(r, "is_maximizable", [](ShellWindow& w, const json&) -> Result<json> {
    // The settings are fixed at one value, but the resizable state can change through
    // set_resizable, so this answer can change too.
    return w.settings().maximizable && gtk_window_get_resizable(w.gtk_window());
  });
  add(r, "is_minimizable", [](ShellWindow& w, const json&) -> Result<json> {
    return w.settings().minimizable;
  });
  add(r, "is_closable", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_window_get_deletable(w.gtk_window()));
  });
  add(r, "is_visible", [](ShellWindow& w, const json&) -> Result<json> {
    auto visible = w.is_visible();
    if (!visible) return std::unexpected(visible.error());
    return *visible;
  });
  add(r, "is_enabled", [](ShellWindow& w, const json&) -> Result<json> {
    return bool(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window())));
  });
  add(r, "is_always_on_top", [](ShellWindow& w, const json&) -> Result<json> {
    // This follows the window manager's report, not the wish: if the manager ignores
    // set_always_on_top, the answer stays false.
    return has_state(w, GDK_WINDOW_STATE_ABOVE);
  });
  add(r, "title", [](ShellWindow& w, const json&) -> Result<json> {
    // GTK returns null for a window that never had a title, and a std::string must not be built
    // from null.
    const char* title = gtk_window_get_title(w.gtk_window());
    return std::string(title ? title : "");
  });
  add(r, "theme", [](ShellWindow& w, const json&) -> Result<json> { return theme_of(w); });
  add(r, "current_monitor", [](ShellWindow& w, const json&) -> Result<json> {
    return monitor_json(monitor_of(w));
  });
  add_on_main(r, "window", "primary_monitor", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    GdkDisplay* display = gdk_display_get_default();
    return monitor_json(display ? gdk_display_get_primary_monitor(display) : nullptr);
  });
  add_on_main(r, "window", "monitors", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    json out = json::array();
    GdkDisplay* display = gdk_display_get_default();
    // With no display the count is 0 and the answer is an empty list, not an error.
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  });
  add_on_main(r, "window", "monitor_at_point", [](const json& args, const Caller&, AppHandle&) -> Result<json> {
    // Four times the window limit, so coordinates up to 131068 either way are accepted.
    auto x = args::number(args, "x", -kMaxLength * 4, kMaxLength * 4);
    if (!x) return std::unexpected(x.error());
    auto y = args::number(args, "y", -kMaxLength * 4, kMaxLength * 4);
    if (!y) return std::unexpected(y.error());
    GdkDisplay* display = gdk_display_get_default();
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    // GDK answers the nearest monitor for any point; only one that holds
    // the point counts here.
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      // The right and bottom edges do not belong to the monitor. With two monitors of 1920 pixels
      // side by side, x = 1919 lies on the first and x = 1920 on the second, so neighbours do not
      // both claim a point.
      if (*x >= g.x && *x < g.x + g.width && *y >= g.y && *y < g.y + g.height) return monitor_json(m);
    }
    // The point lies in a gap or outside the monitors; that is an answer, not an error.
    return json(nullptr);
  });
  add_on_main(r, "window", "cursor_position", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    auto device = pointer();
    if (!device) return std::unexpected(device.error());
    int x = 0, y = 0;
    // The position is in screen coordinates, the same as those of outer_position, so the two can
    // be compared.
    gdk_device_get_position(*device, nullptr, &x, &y);
    return point(x, y);
  });
  // Activities and scenes belong to mobile systems; a desktop window has
  // neither.
  add(r, "activity_name", [](ShellWindow&, const json&) -> Result<json> { return json(nullptr); });
  add(r, "scene_identifier", [](ShellWindow&, const json&) -> Result<json> { return json(nullptr); });
  add(r, "toggle_maximize", [](ShellWindow& w, const json&) -> Result<json> {
    // The same two conditions as is_maximizable. They are tested before the current state, so a
    // window that cannot be maximized cannot be restored through this command either; unmaximize
    // has no such test.
    if (!w.settings().maximizable || !gtk_window_get_resizable(w.gtk_window())) {
      return fail("the window '" + w.label() + "' cannot be maximized");
    }
    if (gtk_window_is_maximized(w.gtk_window())) {
      gtk_window_unmaximize(w.gtk_window());
    } else {
      gtk_window_maximize(w.gtk_window());
    }
    return done();
  });
}

// Registers the commands that change a window. Many of them only send a request to the window
// manager, so success means that the request was made, not that the window has already changed.
void add_changers(CommandRegistry& r) {
  add(r, "show", [](ShellWindow& w, const json&) -> Result<json> {
    if (auto res = w.show(); !res) return std::unexpected(res.error());
    return done();
  });
  add(r, "hide", [](ShellWindow& w, const json&) -> Result<json> {
    if (auto res = w.hide(); !res) return std::unexpected(res.error());
    return done();
  });
  add(r, "set_focus", [](ShellWindow& w, const json&) -> Result<json> {
    if (auto res = w.set_focus(); !res) return std::unexpected(res.error());
    return done();
  });
  // Both after the answer: closing the last window ends the application.
  add(r, "close", [](ShellWindow& w, const json&) -> Result<json> {
    // The callback receives the window afresh when it runs, so no reference from this call is kept
    // until then.
    after_answer(w, [](ShellWindow& window) { window.close(); });
    return done();
  });
  add(r, "destroy", [](ShellWindow& w, const json&) -> Result<json> {
    // Destroys the widget directly. GTK sends no delete-event for this, so a handler of that event
    // gets no chance to keep the window open.
    after_answer(w, [](ShellWindow& window) { gtk_widget_destroy(GTK_WIDGET(window.gtk_window())); });
    return done();
  });
  add(r, "minimize", [](ShellWindow& w, const json&) -> Result<json> {
    // Only the settings are tested, as GTK has no minimizable state to ask for.
    if (!w.settings().minimizable) return fail("the window '" + w.label() + "' cannot be minimized");
    gtk_window_iconify(w.gtk_window());
    return done();
  });
  add(r, "unminimize", [](ShellWindow& w, const json&) -> Result<json> {
    gtk_window_deiconify(w.gtk_window());
    return done();
  });
  add(r, "maximize", [](ShellWindow& w, const json&) -> Result<json> {
    if (!w.settings().maximizable || !gtk_window_get_resizable(w.gtk_window())) {
      return fail("the window '" + w.label() + "' cannot be maximized");
    }
    gtk_window_maximize(w.gtk_window());
    return done();
  });
  add(r, "unmaximize", [](ShellWindow& w, const json&) -> Result<json> {
    gtk_window_unmaximize(w.gtk_window());
    return done();
  });
  add(r, "set_fullscreen", [](ShellWindow& w, const json& args) -> Result<json> {
    auto on = args::boolean(args, "fullscreen");
    if (!on) return std::unexpected(on.error());
    if (*on) {
      gtk_window_fullscreen(w.gtk_window());
    } else {
      gtk_window_unfullscreen(w.gtk_window());
    }
    return done();
  });
  add(r, "set_title", [](ShellWindow& w, const json& args) -> Result<json> {
    auto title = args::text(args, "title");
    if (!title) return std::unexpected(title.error());
    gtk_window_set_title(w.gtk_window(), title->c_str());
    return done();
  });
  add(r, "set_size", [](ShellWindow& w, const json& args) -> Result<json> {
    // At least 1, because gtk_window_resize does not accept a width or height of 0.
    auto width = args::number(args, "width", 1, kMaxLength);
    if (!width) return std::unexpected(width.error());
    auto height = args::number(args, "height", 1, kMaxLength);
    if (!height) return std::unexpected(height.error());
    // The page asks for the size of the web view, so the chrome is added to the height. With a
    // chrome height of 25, a request for 800 by 600 resizes the window to 800 by 625.
    gtk_window_resize(w.gtk_window(), int(*width), int(*height) + chrome_height(w));
    return done();
  });
  add(r, "set_position", [](ShellWindow& w, const json& args) -> Result<json> {
    auto x = args::number(args, "x", -kMaxLength, kMaxLength);
    if (!x) return std::unexpected(x.error());
    auto y = args::number(args, "y", -kMaxLength, kMaxLength);
    if (!y) return std::unexpected(y.error());
    // Negative values are valid: a monitor may lie left of or above the origin. The window manager
    // has the last word on the position.
    gtk_window_move(w.gtk_window(), int(*x), int(*y));
    return done();
  });
  add(r, "set_min_size", [](ShellWindow& w, const json& args) -> Result<json> {
    auto s = optional_size(args);
    if (!s) return std::unexpected(s.error());
    // Leaving out both sides stores an empty optional, which removes the limit, including one that
    // came from the settings. The new value is stored before apply_limits reads it back.
    limits_of(w).min = *s;
    apply_limits(w);
    return done();
  });
  add(r, "set_max_size", [](ShellWindow& w, const json& args) -> Result<json> {
    auto s = optional_size(args);
    if (!s) return std::unexpected(s.error());
    // The minimum set earlier stays in force, because apply_limits sends it again along with the
    // new maximum.
    limits_of(w).max = *s;
    apply_limits(w);
    return done();
  });
  add(r, "set_resizable", [](ShellWindow& w, const json& args) -> Result<json> {
    auto on = args::boolean(args, "resizable");
    if (!on) return std::unexpected(on.error());
    // This also decides whether the window can be maximized: while it is off, maximize and
    // toggle_maximize refuse.
    gtk_window_set_resizable(w.gtk_window(), *on);
    return done();
  });
  add(r, "set_decorated", [](ShellWindow& w, const json& args) -> Result<json> {
    auto on = args::boolean(args, "decorated");
    if (!on) return std::unexpected(on.error());
    gtk_window_set_decorated(w.gtk_window(), *on);
    return done();
  });
  add(r, "set_always_on_top", [](ShellWindow& w, const json& args) -> Result<json> {
    auto on = args::boolean(args, "always_on_top");
    if (!on) return std::unexpected(on.error());
    gtk_window_set_keep_above(w.gtk_window(), *on);
    return done();
  });
  add(r, "center", [](ShellWindow& w, const json&) -> Result<json> {
    // Takes the window's own monitor if it has one, then the primary, then the first. The
    // fallbacks matter for a window not yet realized and for displays that name no primary
    // monitor.
    GdkMonitor* monitor = monitor_of(w);
    if (!monitor) {
      GdkDisplay* display = gdk_display_get_default();
      monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
      }
    }
    if (!monitor) return fail("there is no monitor to center the window '" + w.label() + "' on");
    GdkRectangle area;
    // The work area leaves out panels and docks, so the window is centred in the space that is
    // free for it.
    gdk_monitor_get_workarea(monitor, &area);
    const GdkRectangle outer = outer_rect(w);
    // Uses the outer size, so that the frame is centred too. In a work area of 1920 by 1050 at (0,
    // 30), a window of 800 by 600 goes to x = 0 + 1120 / 2 = 560 and y = 30 + 450 / 2 = 255.
    gtk_window_move(w.gtk_window(), area.x + (area.width - outer.width) / 2,
                    area.y + (area.height - outer.height) / 2);
    return done();
  });
  add(r, "start_dragging", [](ShellWindow& w, const json&) -> Result<json> {
    auto device = pointer();
    if (!device) return std::unexpected(device.error());
    GdkModifierType mask{};
    // Reads which buttons are down at this moment. A window that is not realized leaves the mask
    // at 0 and is refused below.
    if (GdkWindow* gdk = gdk_of(w)) gdk_window_get_device_position(gdk, *device, nullptr, nullptr, &mask);
    // The window manager ends the drag when the button is released. Started with no button down,
    // the window could stick to the pointer until the next click.
    if (!(mask & GDK_BUTTON1_MASK)) {
      return fail("dragging the window '" + w.label() + "' needs the primary button held down");
    }
    int x = 0, y = 0;
    // Asked for again through the device because the drag needs screen coordinates, and the call
    // above gives positions relative to the window.
    gdk_device_get_position(*device, nullptr, &x, &y);
    // The 1 is the primary button, the same one as tested above. The time is that of the event
    // being handled, or GDK_CURRENT_TIME when there is none.
    gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, gtk_get_current_event_time());
    return done();
  });
}

}  // namespace

void add_window_commands(CommandRegistry& registry) {
  add_queries(registry);
  add_changers(registry);
}

}  // namespace shell::gtk
