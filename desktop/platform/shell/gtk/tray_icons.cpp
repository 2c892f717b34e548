// Indicator hosts load icons from files, so each picture is written as a
// PNG into a private directory of the icon, in the user's runtime
// directory.
#include "tray_icons.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/process_rules.hpp"
#include "gobject.hpp"
#include "gtk_app.hpp"
#include "menu_bar.hpp"
#include "pixbuf_decode.hpp"
#include "run_folder.hpp"

// Last: Xlib's macros (None, Status, ...) clash with names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell::gtk {

namespace {

// How long the session bus may take to say whether a StatusNotifier host
// is there before the icon looks for an X system tray instead; the event
// loop runs on meanwhile.
constexpr int kHostLookupMs = 2000;

// Whether an XEmbed system tray holds its selection on the X screen.
bool system_tray_on_screen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* x = gdk_x11_display_get_xdisplay(display);
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0;
}

// Where an icon finds its pictures by name: its folder on the default icon
// theme's search path for as long as its indicator lives. The indicator's
// fallback status icon scans that path for the folder and reads past its
// end when the folder is not on it, so it is there before the indicator
// exists, and it goes only with the indicator itself, which pending bus
// replies can keep beyond the icon's own end.
void add_icon_folder(const std::string& dir) {
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
}

void remove_icon_folder(gpointer data, GObject*) {
  GCharPtr dir(static_cast<gchar*>(data));
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** path = nullptr;
  gint n = 0;
  gtk_icon_theme_get_search_path(theme, &path, &n);
  GStrvPtr owned(path);
  std::vector<const gchar*> kept;
  for (gint i = 0; i < n; ++i) {
    if (g_strcmp0(path[i], dir.get()) != 0) kept.push_back(path[i]);
  }
  if (kept.size() != std::size_t(n))
    gtk_icon_theme_set_search_path(theme, kept.data(), gint(kept.size()));
}

class TrayIcon final : public PlatformTray {
 public:
  TrayIcon(GtkRuntime& app, std::string id)
      : app_(app),
        id_(std::move(id)),
        cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

  ~TrayIcon() override {
    // A lookup still under way ends without this icon.
    g_cancellable_cancel(cancel_.get());
    if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator_.reset();
    for (const auto* menu : {&menu_, &empty_menu_}) {
      if (*menu) gtk_widget_destroy(GTK_WIDGET(menu->get()));
    }
    // The folder goes with its pictures.
  }

  // Asks the session bus whether a StatusNotifier host is there, without
  // waiting for it: a slow or stopped bus would hold the window up.
  void place(std::function<void(Result<>)> placed) override {
    auto* lookup =
        new Lookup{this, GObjectPtr<GCancellable>::ref(cancel_.get()), std::move(placed)};
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_bus, lookup);
  }

  Result<> set_picture(const Pixels& picture, bool attention) override {
    auto name = write_png(picture);
    if (!name) return std::unexpected(name.error());
    if (attention) {
      app_indicator_set_attention_icon_full(indicator_.get(), name->c_str(), tooltip_.c_str());
    } else {
      app_indicator_set_icon_full(indicator_.get(), name->c_str(), tooltip_.c_str());
    }
    // Only the picture now shown in each role stays on disk, so an icon
    // that changes often does not fill the folder.
    std::string& shown = attention ? attention_file_ : icon_file_;
    if (!shown.empty()) folder_.remove(shown);
    shown = folder_.file(*name + ".png");
    return {};
  }

  void set_menu(const std::vector<MenuItem>* items) override {
    GtkMenu* widget = nullptr;
    if (items) {
      if (!menu_) menu_ = GObjectPtr<GtkMenu>::ref_sink(GTK_MENU(gtk_menu_new()));
      fill_menu(app_, nullptr, menu_.get(), *items);
      widget = menu_.get();
    } else if (attached_) {
      // The indicator takes no "no menu"; an empty one stands for it.
      if (!empty_menu_) empty_menu_ = GObjectPtr<GtkMenu>::ref_sink(GTK_MENU(gtk_menu_new()));
      widget = empty_menu_.get();
    }
    if (widget && widget != attached_) app_indicator_set_menu(indicator_.get(), widget);
    if (widget) attached_ = widget;
  }

  // Indicator hosts show the indicator's title as its tooltip.
  void set_tooltip(const std::string& text) override {
    tooltip_ = text;
    app_indicator_set_title(indicator_.get(), text.c_str());
  }

  void set_title(const std::string& text) override {
    app_indicator_set_label(indicator_.get(), text.c_str(), text.c_str());
  }

  void set_status(TrayStatus status) override {
    app_indicator_set_status(indicator_.get(), status == TrayStatus::Hidden ? APP_INDICATOR_STATUS_PASSIVE
                                               : status == TrayStatus::Attention
                                                   ? APP_INDICATOR_STATUS_ATTENTION
                                                   : APP_INDICATOR_STATUS_ACTIVE);
  }

 private:
  // One placing on its way through the bus. The icon is there for as long
  // as `cancel` is not cancelled.
  struct Lookup {
    TrayIcon* icon;
    GObjectPtr<GCancellable> cancel;
    std::function<void(Result<>)> placed;
  };

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
    if (g_cancellable_is_cancelled(lookup->cancel.get())) return;
    if (!bus) return answer(std::move(lookup), false);
    GCancellable* cancel = lookup->cancel.get();
    g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                           G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kHostLookupMs, cancel,
                           on_host_known, lookup.release());
  }

  static void on_host_known(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
    if (g_cancellable_is_cancelled(lookup->cancel.get())) return;
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    answer(std::move(lookup), owned);
  }

  // Last: the core may drop the icon as it hears the answer.
  static void answer(std::unique_ptr<Lookup> lookup, bool host) {
    auto placed = std::move(lookup->placed);
    Result<> shown = lookup->icon->show(host);
    lookup.reset();
    placed(std::move(shown));
  }

  Result<> show(bool host) {
    if (!host && !system_tray_on_screen()) {
      return fail(
          "this desktop has no status area for tray icons (no StatusNotifier host on the "
          "session bus and no system tray on the X screen)");
    }
    // Only this user may read or replace the pictures that the status
    // area loads; the runtime directory goes with the session.
    auto folder = posix::RunFolder::make(g_get_user_runtime_dir(), kTrayFolderPrefix);
    if (!folder) {
      return fail("cannot make a directory for the tray icon's images " + folder.error().message);
    }
    folder_ = std::move(*folder);
    dir_ = folder_.path();
    add_icon_folder(dir_);
    indicator_.reset(app_indicator_new(id_.c_str(), "application-x-executable",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!indicator_) {
      remove_icon_folder(g_strdup(dir_.c_str()), nullptr);
      return fail("the tray icon could not be created");
    }
    g_object_weak_ref(G_OBJECT(indicator_.get()), remove_icon_folder, g_strdup(dir_.c_str()));
    app_indicator_set_icon_theme_path(indicator_.get(), dir_.c_str());
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  // A fresh name for every picture: hosts keep icons by name.
  Result<std::string> write_png(const Pixels& picture) {
    const std::string name = "icon-" + std::to_string(++images_);
    const std::string file = folder_.file(name + ".png");
    auto pixbuf =
        GObjectPtr<GdkPixbuf>::adopt(pixbuf_of_rgba(picture.width, picture.height, picture.rgba));
    GError* raw = nullptr;
    const bool saved = pixbuf && gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr);
    GErrorPtr error(raw);
    if (!saved) {
      return fail(std::string("cannot write the tray icon's image: ") +
                  (error ? error->message : "unknown error"));
    }
    return name;
  }

  GtkRuntime& app_;
  std::string id_;
  GObjectPtr<GCancellable> cancel_;
  posix::RunFolder folder_;  // once shown
  std::string dir_;
  GObjectPtr<AppIndicator> indicator_;
  GObjectPtr<GtkMenu> menu_, empty_menu_;
  GtkMenu* attached_ = nullptr;  // the one the indicator shows
  std::string icon_file_, attention_file_;
  std::string tooltip_;
  unsigned images_ = 0;
};

}  // namespace

Result<std::unique_ptr<PlatformTray>> make_tray_icon(GtkRuntime& app, const std::string& id) {
  return std::make_unique<TrayIcon>(app, id);
}

}  // namespace shell::gtk
