// The window group: state queries of windows and monitors, the maximize
// toggle, and the window changers. Positions and sizes are logical pixels,
// as in the window settings; the inner rectangle is the web view's.
#include "commands/group_support.hpp"

namespace shell {

namespace {

// The largest signed 16-bit value. It bounds sizes, and positions in both directions.
constexpr double kMaxLength = 32767;  // what X11 geometry can carry

using WindowFn = std::function<Result<json>(PlatformWindow&, const json& args)>;

// Registers a command on the window that the call names or sends it.
void add(CommandRegistry& registry, std::string_view name, WindowFn fn) {
  add_on_main(
      registry, "window", name,
      [fn = std::move(fn)](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
        // Resolved at each call, not at registration, so that one handler serves every window.
        auto window = target_window(args, caller, app);
        if (!window) return std::unexpected(window.error());
        return fn(**window, args);
      });
}

// A window that cannot be resized cannot be maximized either.
bool maximizable(PlatformWindow& w) { return w.settings().maximizable && w.flags().resizable; }

// The answer of a command that has nothing to report: null, as distinct from an error.
Result<json> done() { return json(nullptr); }

// Reads a size limit with three outcomes: both lengths give a pair, neither gives an empty
// optional, which stands for no limit, and one alone is an error. The outer Result carries the
// error, the inner optional the absence.
Result<std::optional<std::pair<int, int>>> optional_size(const json& args) {
  auto width = args::optional_number(args, "width", 0, kMaxLength);
  if (!width) return std::unexpected(width.error());
  auto height = args::optional_number(args, "height", 0, kMaxLength);
  if (!height) return std::unexpected(height.error());
  if (!*width && !*height) return std::optional<std::pair<int, int>>();
  if (!*width || !*height) return fail("give both 'width' and 'height', or neither");
  // Fractions are cut off: 640.9 by 480 becomes 640 by 480. Zero is within the range and passes.
  return std::optional<std::pair<int, int>>(std::pair{int(**width), int(**height)});
}

// Registers a change that runs once the call has its answer.
void add_after_answer(CommandRegistry& registry, std::string_view name,
                      void (PlatformWindow::*change)()) {
  // The window is looked up before the call is answered, so a wrong target is still reported. The
  // change is a pointer to a member function, called on the window that run_later hands back, so
  // the task captures no reference to a window.
  add_on_main(registry, "window", name,
              [change](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto w = target_window(args, caller, app);
                if (!w) return std::unexpected(w.error());
                run_later(runtime(app), *w,
                          [change](PlatformWindow& window) { (window.*change)(); });
                return done();
              });
}

// Registers a query of one flag.
void add_flag(CommandRegistry& r, std::string_view name, bool WindowFlags::*flag) {
  // The member pointer picks the flag, and the flags are read afresh at each call.
  add(r, name, [flag](PlatformWindow& w, const json&) -> Result<json> { return w.flags().*flag; });
}

// Registers a switch set from one boolean argument.
void add_switch(CommandRegistry& r, std::string_view name, std::string_view arg,
                WindowSwitch what) {
  // The name is copied into a string, because the handler lives on after this call and a view
  // might not.
  add(r, name, [arg = std::string(arg), what](PlatformWindow& w, const json& args) -> Result<json> {
    auto on = args::boolean(args, arg);
    if (!on) return std::unexpected(on.error());
    w.set(what, *on);
    return done();
  });
}

// Registers the commands that read state, plus toggle_maximize, the one here that changes a
// window. Those that need the application itself, for monitors or the system theme, use
// add_on_main directly, since a WindowFn gets only the window and the arguments.
void add_queries(CommandRegistry& r) {
  add_on_main(r, "window", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    json labels = json::array();
    for (const auto& w : runtime(app).open_windows()) labels.push_back(w->label());
    return labels;
  });
  add(r, "scale_factor",
      [](PlatformWindow& w, const json&) -> Result<json> { return w.scale_factor(); });
  add(r, "inner_position", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.inner_rect();
    return to_json(Point{rr.x, rr.y});
  });
  add(r, "outer_position", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.outer_rect();
    return to_json(Point{rr.x, rr.y});
  });
  add(r, "inner_size", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.inner_rect();
    return size_json(rr.width, rr.height);
  });
  add(r, "outer_size", [](PlatformWindow& w, const json&) -> Result<json> {
    const Rect rr = w.outer_rect();
    return size_json(rr.width, rr.height);
  });
  add_flag(r, "is_fullscreen", &WindowFlags::fullscreen);
  add_flag(r, "is_minimized", &WindowFlags::minimized);
  add_flag(r, "is_maximized", &WindowFlags::maximized);
  add_flag(r, "is_focused", &WindowFlags::focused);
  add_flag(r, "is_decorated", &WindowFlags::decorated);
  add_flag(r, "is_resizable", &WindowFlags::resizable);
  add_flag(r, "is_closable", &WindowFlags::closable);
  add_flag(r, "is_enabled", &WindowFlags::enabled);
  add_flag(r, "is_always_on_top", &WindowFlags::always_on_top);
  add(r, "is_maximizable",
      [](PlatformWindow& w, const json&) -> Result<json> { return maximizable(w); });
  // Read from the settings alone, unlike is_maximizable, which also looks at the resizable flag.
  add(r, "is_minimizable",
      [](PlatformWindow& w, const json&) -> Result<json> { return w.settings().minimizable; });
  add(r, "is_visible", [](PlatformWindow& w, const json&) -> Result<json> { return w.is_visible(); });
  add(r, "title", [](PlatformWindow& w, const json&) -> Result<json> { return w.title(); });
  add_on_main(r, "window", "theme",
              [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto w = target_window(args, caller, app);
                if (!w) return std::unexpected(w.error());
                // A fixed theme is answered as it stands. FollowSystem leaves the switch, and the
                // desktop's current preference decides, so the page gets "light" or "dark" and
                // never a third value.
                switch ((*w)->settings().theme) {
                  case Theme::Light:
                    return "light";
                  case Theme::Dark:
                    return "dark";
                  case Theme::FollowSystem:
                    break;
                }
                return runtime(app).prefers_dark() ? "dark" : "light";
              });
  add(r, "current_monitor",
      [](PlatformWindow& w, const json&) -> Result<json> { return to_json(w.monitor()); });
  add_on_main(r, "window", "primary_monitor",
              [](const json&, const Caller&, AppHandle& app) -> Result<json> {
                return to_json(runtime(app).primary_monitor());
              });
  add_on_main(r, "window", "monitors",
              [](const json&, const Caller&, AppHandle& app) -> Result<json> {
                json out = json::array();
                for (const auto& m : runtime(app).monitors()) out.push_back(to_json(m));
                return out;
              });
  add_on_main(r, "window", "monitor_at_point",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                // Four times the window range, so -131068 to 131068. A point within these bounds
                // but on no monitor is not an error; it gets null.
                auto x = args::number(args, "x", -kMaxLength * 4, kMaxLength * 4);
                if (!x) return std::unexpected(x.error());
                auto y = args::number(args, "y", -kMaxLength * 4, kMaxLength * 4);
                if (!y) return std::unexpected(y.error());
                // Only a monitor that holds the point counts, not the nearest one.
                for (const auto& m : runtime(app).monitors()) {
                  const Rect& g = m.geometry;
                  // The left and top edges count, the right and bottom ones do not. With monitors
                  // at x 0 and x 1920, each 1920 wide, the point x = 1920 belongs to the second
                  // only. Where monitors overlap, the first in the list wins.
                  if (*x >= g.x && *x < g.x + g.width && *y >= g.y && *y < g.y + g.height)
                    return to_json(m);
                }
                // Reached when the point lies in a gap or outside the desktop.
                return json(nullptr);
              });
  add_on_main(r, "window", "cursor_position",
              [](const json&, const Caller&, AppHandle& app) -> Result<json> {
                // The position may be unavailable; the page then gets the error, not a made-up
                // point.
                auto at = runtime(app).cursor_position();
                if (!at) return std::unexpected(at.error());
                return to_json(*at);
              });
  // Activities and scenes belong to mobile systems; a desktop window has
  // neither.
  add(r, "activity_name",
      [](PlatformWindow&, const json&) -> Result<json> { return json(nullptr); });
  add(r, "scene_identifier",
      [](PlatformWindow&, const json&) -> Result<json> { return json(nullptr); });
  add(r, "toggle_maximize", [](PlatformWindow& w, const json&) -> Result<json> {
    // The check covers both directions: a maximized window that is not maximizable cannot be
    // restored with this command, though "unmaximize" will do it.
    if (!maximizable(w)) return fail("the window '" + w.label() + "' cannot be maximized");
    w.set(WindowSwitch::Maximized, !w.flags().maximized);
    return done();
  });
}

// Handlers check permission and arguments before they touch the window, so a refused call leaves
// it as it was.
void add_changers(CommandRegistry& r) {
  add(r, "show", [](PlatformWindow& w, const json&) -> Result<json> {
    w.show();
    return done();
  });
  add(r, "hide", [](PlatformWindow& w, const json&) -> Result<json> {
    w.hide();
    return done();
  });
  add(r, "set_focus", [](PlatformWindow& w, const json&) -> Result<json> {
    w.set_focus();
    return done();
  });
  // Both after the answer: closing the last window ends the application.
  add_after_answer(r, "close", &PlatformWindow::close);
  // Registered like close, so the page that asks has its answer before its own window goes.
  add_after_answer(r, "destroy", &PlatformWindow::destroy);
  add(r, "minimize", [](PlatformWindow& w, const json&) -> Result<json> {
    if (!w.settings().minimizable)
      return fail("the window '" + w.label() + "' cannot be minimized");
    // Sets the state outright, with no look at the current one; "unminimize" needs no permission
    // check, so a window can be brought back whatever its settings say.
    w.set(WindowSwitch::Minimized, true);
    return done();
  });
  add(r, "unminimize", [](PlatformWindow& w, const json&) -> Result<json> {
    w.set(WindowSwitch::Minimized, false);
    return done();
  });
  add(r, "maximize", [](PlatformWindow& w, const json&) -> Result<json> {
    // The same rule as in toggle_maximize and is_maximizable, so the query foretells whether this
    // command is refused.
    if (!maximizable(w)) return fail("the window '" + w.label() + "' cannot be maximized");
    w.set(WindowSwitch::Maximized, true);
    return done();
  });
  add(r, "unmaximize", [](PlatformWindow& w, const json&) -> Result<json> {
    w.set(WindowSwitch::Maximized, false);
    return done();
  });
  add_switch(r, "set_fullscreen", "fullscreen", WindowSwitch::Fullscreen);
  // maximizable() reads the resizable flag, so this switch also bears on whether maximize and
  // toggle_maximize are allowed.
  add_switch(r, "set_resizable", "resizable", WindowSwitch::Resizable);
  add_switch(r, "set_decorated", "decorated", WindowSwitch::Decorated);
  add_switch(r, "set_always_on_top", "always_on_top", WindowSwitch::AlwaysOnTop);
  add(r, "set_title", [](PlatformWindow& w, const json& args) -> Result<json> {
    auto title = args::text(args, "title");
    if (!title) return std::unexpected(title.error());
    w.set_title(*title);
    return done();
  });
  add(r, "set_size", [](PlatformWindow& w, const json& args) -> Result<json> {
    // At least 1 in each direction, unlike the limits below, where 0 passes. Both lengths are read
    // before resize, so a bad height does not leave a new width behind.
    auto width = args::number(args, "width", 1, kMaxLength);
    if (!width) return std::unexpected(width.error());
    auto height = args::number(args, "height", 1, kMaxLength);
    if (!height) return std::unexpected(height.error());
    w.resize(int(*width), int(*height));
    return done();
  });
  add(r, "set_position", [](PlatformWindow& w, const json& args) -> Result<json> {
    // Negative values are allowed, as a monitor can lie to the left of the origin or above it. The
    // cast below cuts towards zero: -10.5 becomes -10.
    auto x = args::number(args, "x", -kMaxLength, kMaxLength);
    if (!x) return std::unexpected(x.error());
    auto y = args::number(args, "y", -kMaxLength, kMaxLength);
    if (!y) return std::unexpected(y.error());
    w.move(int(*x), int(*y));
    return done();
  });
  add(r, "set_min_size", [](PlatformWindow& w, const json& args) -> Result<json> {
    auto s = optional_size(args);
    if (!s) return std::unexpected(s.error());
    // Only the minimum is replaced, then both limits are applied together, so a maximum set
    // earlier stays in force. A call without width and height clears the minimum.
    w.limits().min = *s;
    w.apply_limits(w.limits());
    return done();
  });
  add(r, "set_max_size", [](PlatformWindow& w, const json& args) -> Result<json> {
    auto s = optional_size(args);
    if (!s) return std::unexpected(s.error());
    // The counterpart of set_min_size: the minimum is kept, and a call without a size clears the
    // maximum.
    w.limits().max = *s;
    w.apply_limits(w.limits());
    return done();
  });
  // Registered directly, because the fallbacks below need the application and not just the window.
  add_on_main(r, "window", "center",
              [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto target = target_window(args, caller, app);
                if (!target) return std::unexpected(target.error());
                PlatformWindow& w = **target;
                // Tries the window's own monitor, then the primary one, then the first listed.
                // Only a desktop with no monitor at all fails.
                std::optional<Monitor> monitor = w.monitor();
                if (!monitor) monitor = runtime(app).primary_monitor();
                if (!monitor) {
                  auto all = runtime(app).monitors();
                  if (!all.empty()) monitor = all.front();
                }
                if (!monitor)
                  return fail("there is no monitor to center the window '" + w.label() + "' on");
                const Rect& area = monitor->work_area;
                const Rect outer = w.outer_rect();
                // Half the space left over goes before the window. With a work area at (0, 30) of
                // 1920 by 1050 and an outer size of 800 by 600, x is 1120 / 2 = 560 and y is 30 +
                // 450 / 2 = 255. A window 2000 wide gives -80 / 2 = -40, so it sticks out equally
                // on both sides.
                w.move(int(area.x) + (int(area.width) - int(outer.width)) / 2,
                       int(area.y) + (int(area.height) - int(outer.height)) / 2);
                return done();
              });
  add(r, "start_dragging", [](PlatformWindow& w, const json&) -> Result<json> {
    // A drag follows a button that is already down, so a call from a timer, say, with no button
    // held is refused before the move begins.
    if (!w.primary_button_held()) {
      return fail("dragging the window '" + w.label() + "' needs the primary button held down");
    }
    w.begin_move();
    return done();
  });
}

}  // namespace

// The entry point for the group. Names such as "show", "hide" and "set_focus" also exist in the
// web-view group; the group name passed at registration tells them apart.
void add_window_commands(CommandRegistry& registry) {
  add_queries(registry);
  add_changers(registry);
}

}  // namespace shell
