#pragma once
// The primitives a platform implements for the core: one window holding
// one web view. Every decision (argument checks, error texts, which
// window, when) is the core's; a primitive only performs or reports.
// Window primitives run on the main thread; the core sees to that.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "page/page_recovery.hpp"
#include "shell/app_handle.hpp"
#include "shell/menu.hpp"
#include "shell/window_settings.hpp"
#include "text/colour.hpp"

namespace shell {

struct Point {
  double x = 0, y = 0;
};
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Monitor {
  std::optional<std::string> name, manufacturer;
  Rect geometry, work_area;
  double scale_factor = 1;
  std::optional<double> refresh_rate;  // hertz
  bool primary = false;
};

nlohmann::json to_json(Point p);
nlohmann::json size_json(double width, double height);
nlohmann::json to_json(const Rect& r);  // {"position", "size"}
nlohmann::json to_json(const std::optional<Monitor>& m);

// What the window manager reports of a window.
struct WindowFlags {
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, closable = true, enabled = true, always_on_top = false;
};

// What a window can be switched to.
enum class WindowSwitch { Maximized, Minimized, Fullscreen, Resizable, Decorated, AlwaysOnTop };

// Size limits of the content area (the web view); none where unset.
struct SizeLimits {
  std::optional<std::pair<int, int>> min, max;
  bool operator==(const SizeLimits&) const = default;
};

// The largest size a window system takes, and what an unset maximum means.
inline constexpr int kUnboundedLength = 32767;

// The limits of the whole window whose content area has `content` and
// whose menu bar (or other chrome above and below it) is `chrome` high.
SizeLimits window_limits(const SizeLimits& content, int chrome);

// The folders a platform knows for this user. Executable is the folder
// that holds the running executable.
enum class Folder {
  Home, Temp, Runtime, Executable, Data, Config, Cache, State,
  Desktop, Documents, Downloads, Music, Pictures, Public, Templates, Videos,
};

enum class TrayStatus { Hidden, Shown, Attention };

// A status-area icon. The core keeps the page's ids, the bounds and the
// state; the icon only shows what it is given. It goes with its object.
class PlatformTray {
 public:
  virtual ~PlatformTray() = default;
  // Puts the icon into the desktop's status area. `placed` hears once, on
  // the main thread, at once or later, whether one shows it; finding out
  // must not hold up the event loop. The core asks the icon nothing else
  // before a success, and may drop it from within `placed`. An icon
  // dropped before it has answered never calls `placed`.
  virtual void place(std::function<void(Result<>)> placed) = 0;
  // A picture already reduced to what a status area shows; the attention
  // picture is shown instead while the status is Attention.
  virtual Result<> set_picture(const Pixels& picture, bool attention) = 0;
  // The menu that a click opens; nullptr for none.
  virtual void set_menu(const std::vector<MenuItem>* items) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_title(const std::string& text) = 0;  // shown beside the icon
  virtual void set_status(TrayStatus status) = 0;
};

// The refusal of an operation on a window that has gone.
std::string window_closed_text(std::string_view label);

// Every primitive runs on the main thread, on an open window: the core
// hops threads and refuses a closed window before it asks.
class PlatformWindow : public std::enable_shared_from_this<PlatformWindow> {
 public:
  explicit PlatformWindow(WindowSettings settings);
  virtual ~PlatformWindow() = default;
  std::string label() const { return settings_.label; }
  const WindowSettings& settings() const { return settings_; }
  // The limits as the page last set them; the settings give the first.
  SizeLimits& limits() { return limits_; }
  // What the window does when its page's process dies; the core keeps it.
  PageRecovery& page_recovery() { return page_recovery_; }
  // The settings' placeholder colour; the core refuses a window whose
  // colour it cannot read before the platform makes it.
  const std::optional<Rgba>& placeholder() const { return placeholder_; }

  // False once the window is gone; no other primitive is asked then.
  virtual bool open() const = 0;
  // On screen and not minimised.
  virtual bool is_visible() = 0;
  virtual void hide() = 0;
  // Back on screen (from the taskbar, another workspace), raised.
  virtual void show() = 0;
  // Takes the focus, when on screen.
  virtual void set_focus() = 0;

  virtual WindowFlags flags() = 0;
  virtual Rect outer_rect() = 0;  // the frame, as the window manager draws it
  virtual Rect inner_rect() = 0;  // the web view, on the screen
  virtual Rect view_rect() = 0;   // the web view, inside its window
  virtual double scale_factor() = 0;
  virtual std::string title() = 0;
  virtual std::optional<Monitor> monitor() = 0;  // the one it is on

  virtual void set_title(const std::string& title) = 0;
  virtual void set(WindowSwitch what, bool on) = 0;
  virtual void move(int x, int y) = 0;
  virtual void resize(int width, int height) = 0;  // of the content area
  virtual void apply_limits(const SizeLimits& limits) = 0;
  virtual bool primary_button_held() = 0;
  virtual void begin_move() = 0;  // a move that follows the pointer
  virtual void close() = 0;       // as the window manager's close button
  virtual void destroy() = 0;

  // The web view.
  virtual void load(const std::string& url) = 0;
  // Shows `html`, a self-contained page of the shell's own.
  virtual void load_html(const std::string& html) = 0;
  // Runs `script` in the page bridge's own script world of the top document.
  virtual void run_bridge_script(const std::string& script) = 0;
  virtual void focus_view() = 0;
  virtual void show_view(bool on) = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void set_background(const Rgba& colour) = 0;
  virtual bool inspector_open() = 0;
  virtual void show_inspector(bool on) = 0;
  virtual void print() = 0;  // opens the print dialog
  // One of the page's editing commands: Undo, Redo, Cut, Copy, Paste or
  // SelectAll, on what has the focus in the page.
  virtual void edit(MenuAction command) = 0;
  // The standard About panel with `about` and nothing else, over this
  // window; one open already comes to the front.
  virtual void show_about(const AboutInfo& about) = 0;

  // The menu bar is the application's (Runtime::render_menu_bar).
  // A pop-up menu at `at` (logical pixels from the web view's top left
  // corner), or at the pointer.
  virtual Result<> popup(const std::vector<MenuItem>& items, std::optional<Point> at) = 0;

 private:
  WindowSettings settings_;
  SizeLimits limits_;
  PageRecovery page_recovery_;
  std::optional<Rgba> placeholder_;
};

}  // namespace shell
