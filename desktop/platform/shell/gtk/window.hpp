#pragma once
// One window: a GTK top-level holding the application's menu bar, if it
// has one, over a web view, and the window primitives on it. window.cpp
// builds it; window_visibility.cpp puts it on screen and away,
// window_geometry.cpp places and sizes it, window_view.cpp acts on its web
// view, window_keys.cpp and input_method.cpp keep its keys and
// compositions whole as it hides.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject.hpp"
#include "page/first_click.hpp"
#include "platform.hpp"

namespace shell::gtk {

class GtkRuntime;

using EventPtr = Owned<GdkEvent, gdk_event_free>;

class ShellWindow final : public PlatformWindow {
 public:
  static Result<std::shared_ptr<ShellWindow>> create(GtkRuntime& app, const WindowSettings& settings,
                                                     const std::string& start_url);
  ~ShellWindow() override;

  std::shared_ptr<ShellWindow> shared_from_this() {
    return std::static_pointer_cast<ShellWindow>(PlatformWindow::shared_from_this());
  }
  std::weak_ptr<ShellWindow> weak_from_this() { return shared_from_this(); }

  // PlatformWindow
  bool open() const override { return window_ != nullptr; }
  bool is_visible() override;
  void hide() override;
  void show() override;
  void set_focus() override;
  WindowFlags flags() override;
  Rect outer_rect() override;
  Rect inner_rect() override;
  Rect view_rect() override;
  double scale_factor() override;
  std::string title() override;
  std::optional<Monitor> monitor() override;
  void set_title(const std::string& title) override;
  void set(WindowSwitch what, bool on) override;
  void move(int x, int y) override;
  void resize(int width, int height) override;
  void apply_limits(const SizeLimits& limits) override;
  bool primary_button_held() override;
  void begin_move() override;
  void close() override;
  void destroy() override;
  void load(const std::string& url) override;
  void load_html(const std::string& html) override;
  void run_bridge_script(const std::string& script) override;
  void focus_view() override;
  void show_view(bool on) override;
  void set_zoom(double factor) override;
  void set_background(const Rgba& colour) override;
  bool inspector_open() override;
  void show_inspector(bool on) override;
  void print() override;
  void edit(MenuAction command) override;
  void show_about(const AboutInfo& about) override;
  Result<> popup(const std::vector<MenuItem>& items, std::optional<Point> at) override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  // A window made at start is shown just after the ready sequence; this
  // shows it now if it is still to be shown.
  void show_if_pending();
  // The web view; a window made at start makes it now if it has not yet.
  WebKitWebView* web_view() const { return const_cast<ShellWindow*>(this)->view(); }
  GtkBox* box() const { return GTK_BOX(box_); }
  GtkRuntime& app() const { return app_; }
  bool destroyed() const { return window_ == nullptr; }
  // How the window answers the loss of its page's process.
  // The height that the window adds above and below its web view (its
  // menu bar), as the layout asks for it.
  int chrome_height();

 private:
  ShellWindow(GtkRuntime& app, const WindowSettings& settings);
  Result<> build(const std::string& start_url);
  // Makes the web view, shows it and loads the start address in it.
  Result<> make_view();
  void show_now();
  WebKitWebView* view();
  bool visible_now() const;
  void release_held_keys();
  void watch_composition();
  void hold_commits();
  static void on_composition_empty(WebKitInputMethodContext*, gpointer self);
  static void on_composition_committed(WebKitInputMethodContext*, const char*, gpointer self);
  static void on_composition_changed(WebKitInputMethodContext*, gpointer self);
  void release_commits();
  void paint_placeholder(const GdkRGBA& colour);
  GObjectPtr<GtkCssProvider> placeholder_css_;
  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_view_key_left(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  GdkWindow* gdk() const;
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);

  GtkRuntime& app_;
  GtkWidget* window_ = nullptr;  // owned by GTK's top-level list
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // A window made at start makes its view once the ready sequence ran.
  bool show_pending_ = false;
  bool view_pending_ = false;
  bool making_at_start_ = false;  // making it now, from the queue
  std::string start_url_;
  FirstClick first_click_;  // the click that activated the window
  // Shown from minimised, and the window manager has not said so yet.
  bool restoring_ = false;
  // Keys pressed in the window and not yet released, by hardware key code.
  std::map<guint16, EventPtr> held_keys_;
  // The last key presses that reached the web view, and how often each:
  // the engine hands a press the page left unhandled back a second time.
  struct SeenPress {
    guint32 time;
    guint16 code;
    int times;
  };
  std::deque<SeenPress> seen_presses_;
  // Whether the page shows a composition of the input method's.
  bool composing_ = false;
  // The input method whose commits the engine does not get until the
  // window has the focus again on screen, once it lost the focus or hid
  // with a composition in the page.
  GObjectPtr<WebKitInputMethodContext> held_commits_;
  std::vector<gulong> held_handlers_;
};

// The display's pointer, or nullptr.
GdkDevice* pointer_device();
Monitor monitor_of(GdkMonitor* monitor);

}  // namespace shell::gtk
