#pragma once
// One window: a GTK top-level holding an optional menu bar over a web view.
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "page_recovery.hpp"
#include "shell/app.hpp"

namespace shell::gtk {

class GtkApp;

class ShellWindow final : public WindowBackend,
                          public std::enable_shared_from_this<ShellWindow> {
 public:
  static Result<std::shared_ptr<ShellWindow>> create(GtkApp& app,
                                                     const WindowSettings& settings);
  ~ShellWindow() override;

  std::string label() const override { return label_; }
  Result<bool> is_visible() override;
  Result<> hide() override;
  Result<> show() override;
  Result<> set_focus() override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  GtkBox* box() const { return GTK_BOX(box_); }
  GtkApp& app() const { return app_; }
  const WindowSettings& settings() const { return settings_; }
  bool destroyed() const { return window_ == nullptr; }
  void close();  // as the window manager's close button does
  // How the window answers the loss of its page's process.
  PageRecovery& page_recovery() { return page_recovery_; }

 private:
  ShellWindow(GtkApp& app, const WindowSettings& settings);
  Result<> build();
  bool visible_now() const;
  void release_held_keys();
  void paint_placeholder(const GdkRGBA& colour);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);

  GtkApp& app_;
  WindowSettings settings_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // owned by GTK's top-level list
  GtkWidget* box_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gint64 activated_at_ = 0;      // when the window last took the focus
  bool swallowing_click_ = false;  // the click that activated the window
  PageRecovery page_recovery_;
  struct EventFree {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
  };
  // Keys pressed in the window and not yet released, by hardware key code.
  std::map<guint16, std::unique_ptr<GdkEvent, EventFree>> held_keys_;
};

}  // namespace shell::gtk
