// The tray group: status-area icons through the application-indicator
// protocol (StatusNotifier hosts, or an XEmbed system tray as fallback).
// Indicator hosts load icons from files, so each image a page sets is
// reduced to the size a status area shows and written as a PNG into a
// private directory of the icon, in the user's runtime directory.
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <map>

#include "budgets.hpp"
#include "commands/commands.hpp"
#include "commands/menu_source.hpp"
#include "commands/support.hpp"
#include "gobject.hpp"
#include "image.hpp"
#include "resources.hpp"

// Last: Xlib's macros (None, Status, ...) clash with names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace shell::gtk {

namespace {

constexpr std::size_t kMaxTrayId = 128;

// Why no status area can show an icon here, or nothing when one can.
std::optional<std::string> missing_status_area() {
  // A failed connection, a failed call or a timeout leaves this false, so the search goes on to
  // the X tray instead of reporting an error.
  bool watcher = false;
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    // This blocks the calling thread for at most 2000 milliseconds. It asks the bus daemon who
    // owns the name rather than calling the watcher itself, so a missing watcher gives a plain
    // false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      watcher = owned;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  g_clear_error(&error);
  if (watcher) return std::nullopt;

  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    // An XEmbed tray announces itself by owning a selection named after its screen: for screen 0
    // that is _NET_SYSTEM_TRAY_S0. An owner of 0 means that no tray is running there.
    GdkScreen* screen = gdk_display_get_default_screen(display);
    const std::string selection =
        "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Display* x = gdk_x11_display_get_xdisplay(display);
    if (XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0) return std::nullopt;
  }
  return "this desktop has no status area for tray icons (no StatusNotifier host on the session "
         "bus and no system tray on the X screen)";
}

// One status-area icon and the picture files behind it. The resource table holds the owning
// reference, so closing the resource runs the destructor, which takes the icon off the status area
// and clears its directory.
class TrayIcon final : public Resource {
 public:
  static constexpr std::string_view kKind = "tray icon";
  std::string_view kind() const override { return kKind; }

  // The constructor is private so that an icon comes only from here, with its directory made and
  // its indicator set. The other methods use indicator_ without checking it.
  static Result<std::shared_ptr<TrayIcon>> create(std::string id) {
    // Only this user may read or replace the pictures that the status
    // area loads; the runtime directory goes with the session.
    GCharPtr dir(g_build_filename(g_get_user_runtime_dir(), "shell-tray-XXXXXX", nullptr));
    // Replaces the XXXXXX in the buffer with a unique suffix, so dir holds the real path only
    // after this call. Mode 0700 keeps other users out.
    if (!g_mkdtemp_full(dir.get(), 0700)) {
      return fail(std::string("cannot make a directory for the tray icon's images in ") +
                  g_get_user_runtime_dir() + ": " + g_strerror(errno));
    }
    auto icon = std::shared_ptr<TrayIcon>(new TrayIcon(std::move(id), dir.get()));
    icon->indicator_.reset(app_indicator_new(icon->id_.c_str(), "application-x-executable",
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    // On this return the half-made icon is destroyed, and its destructor removes the empty
    // directory.
    if (!icon->indicator_) return fail("the tray icon could not be created");
    // Icons are later given by bare name, such as icon-1, and hosts look for them in this
    // directory.
    app_indicator_set_icon_theme_path(icon->indicator_.get(), icon->dir_.c_str());
    app_indicator_set_status(icon->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return icon;
  }

  ~TrayIcon() override {
    // Hides the icon first and lets go of the indicator before the files that it names are
    // deleted. The directory comes last because g_rmdir removes only an empty one.
    if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator_.reset();
    for (const std::string& file : files_) g_remove(file.c_str());
    g_rmdir(dir_.c_str());
  }

  const std::string& id() const { return id_; }

  // Writes the new picture, points the indicator at it, and only then deletes the previous one of
  // the same role. When the write fails, the old picture and its file stay as they were.
  Result<> set_image(const Image& image, bool attention) {
    auto name = write_png(image);
    if (!name) return std::unexpected(name.error());
    if (attention) {
      // The attention picture is shown only while the status is ATTENTION, so setting it changes
      // nothing visible until set_attention turns that on. The current tooltip goes along as the
      // picture's description.
      app_indicator_set_attention_icon_full(indicator_.get(), name->c_str(), tooltip_.c_str());
    } else {
      app_indicator_set_icon_full(indicator_.get(), name->c_str(), tooltip_.c_str());
    }
    // Only the picture now shown in each role stays on disk, so an icon
    // that changes often does not fill the folder.
    std::string& shown = attention ? attention_file_ : icon_file_;
    // Empty means that this role had no picture yet. Otherwise its old path leaves both the disk
    // and files_, so the destructor does not try to remove it again.
    if (!shown.empty()) {
      g_remove(shown.c_str());
      std::erase(files_, shown);
    }
    // write_png appended the new path, and the erase above took out an older one, so the last
    // entry is still the new file.
    shown = files_.back();
    return {};
  }

  // The source keeps its menu up to date; holding the source keeps the
  // menu alive while the indicator shows it.
  void set_menu(std::shared_ptr<MenuSource> menu) {
    // There are three cases. A given menu is shown; null after an earlier menu puts the empty one
    // in its place; null with no earlier menu, as when an icon is created without one, leaves the
    // indicator alone.
    GtkMenu* widget = menu ? menu->gtk_menu() : nullptr;
    if (widget) {
      gtk_widget_show_all(GTK_WIDGET(widget));
    } else if (menu_) {
      // The indicator takes no "no menu"; an empty one stands for it.
      if (!empty_menu_) empty_menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
      // The empty menu is made once and kept in a member, so later removals use it again.
      widget = empty_menu_.get();
    }
    if (widget) app_indicator_set_menu(indicator_.get(), widget);
    // Replaced last: the old source may own the menu that the indicator was still showing until
    // the line above.
    menu_ = std::move(menu);
  }

  // Indicator hosts show the indicator's title as its tooltip.
  void set_tooltip(const std::string& text) {
    // Kept as well as sent, because set_image passes it as the description of later pictures. A
    // picture already set keeps the description it was given.
    tooltip_ = text;
    app_indicator_set_title(indicator_.get(), text.c_str());
  }

  // The title is the text shown beside the icon.
  void set_title(const std::string& text) {
    // The second text is the guide, from which a host can work out how much width to reserve.
    // Passing the label itself asks for just the room it needs.
    app_indicator_set_label(indicator_.get(), text.c_str(), text.c_str());
  }

  void set_visible(bool visible) {
    // Visibility and attention are stored apart and merged in update_status, so neither setter
    // loses what the other one set.
    visible_ = visible;
    update_status();
  }

  void set_attention(bool attention) {
    attention_ = attention;
    update_status();
  }

 private:
  TrayIcon(std::string id, std::string dir) : id_(std::move(id)), dir_(std::move(dir)) {}

  void update_status() {
    // Hidden wins over attention. With visible_ false and attention_ true the icon is passive;
    // making it visible again brings it back in the attention state, because attention_ was kept.
    app_indicator_set_status(indicator_.get(), !visible_    ? APP_INDICATOR_STATUS_PASSIVE
                                               : attention_ ? APP_INDICATOR_STATUS_ATTENTION
                                                            : APP_INDICATOR_STATUS_ACTIVE);
  }

  // A fresh name for every image: hosts keep icons by name.
  Result<std::string> write_png(const Image& image) {
    // The counter moves before anything can fail, so a failed write uses up its number too. The
    // first picture is icon-1, stored as icon-1.png in the icon's directory.
    const std::string name = "icon-" + std::to_string(++images_);
    const std::string file = dir_ + "/" + name + ".png";
    // Reduced first: the area shows a few dozen pixels, and encoding a
    // large picture would hold the event loop up for seconds.
    Pixels fitted = fit_picture(image.width(), image.height(), image.rgba(), kMaxTrayPictureSide);
    // g_bytes_new copies the pixels, and the pixbuf takes its own reference to the copy, so the
    // local reference can be dropped right after. The last argument is the row length: four bytes
    // a pixel, so a row 32 pixels wide takes 128 bytes.
    GBytes* bytes = g_bytes_new(fitted.rgba.data(), fitted.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           int(fitted.width), int(fitted.height),
                                                           int(fitted.width * 4)));
    g_bytes_unref(bytes);
    GError* error = nullptr;
    // A null pixbuf skips the save and leaves error null, which is why the message below needs a
    // fallback text.
    if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
      std::string text = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail("cannot write the tray icon's image: " + text);
    }
    // Recorded only after a successful save. set_image reads the path back from the end of this
    // list.
    files_.push_back(file);
    return name;
  }

  std::string id_;
  // The private directory, without a trailing slash; write_png adds one.
  std::string dir_;
  GObjectPtr<AppIndicator> indicator_;
  std::shared_ptr<MenuSource> menu_;
  GObjectPtr<GtkMenu> empty_menu_;
  // Paths of the pictures still on disk: after a successful set_image, at most one for each role.
  std::vector<std::string> files_;
  std::string icon_file_, attention_file_;
  std::string tooltip_;
  unsigned images_ = 0;
  // Starts true to match the ACTIVE status that create sets directly.
  bool visible_ = true;
  bool attention_ = false;
};

// Tray icons by the page's id for them; the resource table owns them.
struct TrayIds {
  // Maps the page's text id to the number in the resource table and a weak reference to the icon.
  // The reference is weak so that this map does not keep an icon alive after the table has let it
  // go.
  std::map<std::string, std::pair<ResourceTable::Id, std::weak_ptr<TrayIcon>>, std::less<>> by_id;
  unsigned next = 1;

  // Entries whose icon was released through the resource table go.
  void prune() {
    // Releasing an icon through the general resources command does not touch this map. The
    // commands that read the map therefore prune it first, or a dead entry would still count
    // against the limit and block its id.
    std::erase_if(by_id, [](const auto& kv) { return kv.second.second.expired(); });
  }
};

// Makes the map on first use. The returned reference relies on the application keeping the managed
// state after the local pointer is gone.
TrayIds& tray_ids(const AppHandle& app) {
  auto ids = app.state<TrayIds>();
  if (!ids) {
    ids = std::make_shared<TrayIds>();
    app.manage(ids);
  }
  return *ids;
}

// Finds the icon by its resource table number under "tray", not by the text id that the page may
// have chosen.
Result<std::shared_ptr<TrayIcon>> tray_arg(const json& args, const AppHandle& app) {
  auto id = args::id(args, "tray");
  if (!id) return std::unexpected(id.error());
  return ResourceTable::of(app).get<TrayIcon>(*id);
}

// Looks the picture up by its resource number. The icon writes its own PNG from the pixels, so it
// does not need the image resource once this returns.
Result<> apply_image(TrayIcon& tray, const json& args, const char* key, bool attention,
                     const AppHandle& app) {
  auto id = args::id(args, key);
  if (!id) return std::unexpected(id.error());
  auto image = ResourceTable::of(app).get<Image>(*id);
  if (!image) return std::unexpected(image.error());
  return tray.set_image(**image, attention);
}

Result<> apply_menu(TrayIcon& tray, const json& args, const AppHandle& app) {
  auto id = args::optional_id(args, "menu");
  if (!id) return std::unexpected(id.error());
  // No menu given is a valid request to take the menu away. A number that names no menu source is
  // an error, and the icon's present menu stays.
  if (!*id) {
    tray.set_menu(nullptr);
    return {};
  }
  auto menu = ResourceTable::of(app).get<MenuSource>(**id);
  if (!menu) return std::unexpected(menu.error());
  tray.set_menu(std::move(*menu));
  return {};
}

// Indicator hosts open the menu on a primary click themselves; no other
// behaviour can be asked of them.
Result<> check_left_click(bool menu_on_left_click) {
  // True asks for what happens anyway and is accepted. False is refused, so that the page learns
  // of it instead of finding its setting ignored.
  if (menu_on_left_click) return {};
  return fail("on this desktop a left click on a tray icon always opens its menu");
}

using TrayFn = std::function<Result<json>(TrayIcon&, const json& args, AppHandle& app)>;

// Registers a command that works on an existing icon. The shared pointer is held until fn returns,
// so the reference passed to fn stays valid during the call.
void add(CommandRegistry& r, std::string_view name, TrayFn fn) {
  add_on_main(
      r, "tray", name,
      [fn = std::move(fn)](const json& args, const Caller&, AppHandle& app) -> Result<json> {
        auto tray = tray_arg(args, app);
        if (!tray) return std::unexpected(tray.error());
        return fn(**tray, args, app);
      });
}

// Checks everything that needs no desktop first, then asks whether a status area exists, and only
// then makes the icon. The icon enters the resource table and the id map after its last step has
// succeeded, so a failed create leaves no entry in either.
Result<json> create(const json& args, AppHandle& app) {
  auto id = args::optional_text(args, "id");
  if (!id) return std::unexpected(id.error());
  auto tooltip = args::optional_text(args, "tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto title = args::optional_text(args, "title");
  if (!title) return std::unexpected(title.error());
  auto left_click = args::optional_boolean(args, "menu_on_left_click");
  if (!left_click) return std::unexpected(left_click.error());
  // An absent setting counts as true, the one value that can be met here.
  if (auto c = check_left_click(left_click->value_or(true)); !c) return std::unexpected(c.error());

  for (const auto* text : {&*tooltip, &*title}) {
    if (*text) {
      if (auto r = check_text_size("a tray icon's text", (*text)->size(), kMaxTrayTextBytes); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  TrayIds& ids = tray_ids(app);
  // Must come before the count and the id checks, so that icons already released neither use up
  // the limit nor hold their ids.
  ids.prune();
  if (ids.by_id.size() >= kMaxTrayIcons) {
    return fail("there may be at most " + std::to_string(kMaxTrayIcons) +
                " tray icons; remove one that is no longer needed");
  }
  std::string name = id->value_or("");
  if (name.empty()) {
    // An absent or empty id gets a generated one. If the page itself has named an icon tray-1, the
    // first round finds it taken and the second tries tray-2.
    do name = "tray-" + std::to_string(ids.next++);
    while (ids.by_id.contains(name));
  }
  if (name.size() > kMaxTrayId)
    return fail("a tray icon id may have at most " + std::to_string(kMaxTrayId) + " bytes");
  if (ids.by_id.contains(name))
    return fail("a tray icon with the id '" + name + "' already exists");
  // Left until after the cheaper checks because it may wait for the session bus.
  if (auto why = missing_status_area()) return fail(*why);

  // From here to the call that adds it to the table, this is the only owner: an early return
  // destroys the icon and removes its directory and files.
  auto tray = TrayIcon::create(name);
  if (!tray) return std::unexpected(tray.error());
  // The tooltip goes before the image, since set_image takes its description from the tooltip
  // stored at that moment.
  if (*tooltip) (*tray)->set_tooltip(**tooltip);
  if (*title) (*tray)->set_title(**title);
  if (args::find(args, "image")) {
    if (auto r = apply_image(**tray, args, "image", false, app); !r)
      return std::unexpected(r.error());
  }
  if (auto r = apply_menu(**tray, args, app); !r) return std::unexpected(r.error());
  const auto rid = ResourceTable::of(app).add(*tray);
  // The page gets the number back and uses it as "tray" in later calls; the map lets get and
  // remove find the same icon by its text id.
  ids.by_id[name] = {rid, *tray};
  return rid;
}

// A tooltip or title: absent means none; bounded like every text a page
// makes the shell hold.
Result<std::string> tray_text(const json& args, const char* key) {
  // Absent becomes the empty string, so calling set_tooltip or set_title without a text clears it.
  auto text = args::optional_text(args, key);
  if (!text) return std::unexpected(text.error());
  std::string value = text->value_or("");
  if (auto r = check_text_size("a tray icon's text", value.size(), kMaxTrayTextBytes); !r) {
    return std::unexpected(r.error());
  }
  return value;
}

}  // namespace

// The icons are addressed in two ways: get and remove take the page's text id, while the commands
// registered through add take the resource number that create, get and list hand out.
void add_tray_commands(CommandRegistry& r) {
  add_on_main(r, "tray", "create",
              [](const json& args, const Caller&, AppHandle& app) { return create(args, app); });
  add_on_main(r, "tray", "get",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto id = args::text(args, "id");
                if (!id) return std::unexpected(id.error());
                TrayIds& ids = tray_ids(app);
                ids.prune();
                const auto it = ids.by_id.find(*id);
                // An unknown id is answered with null rather than an error, so a page can use this
                // to test whether its icon still exists.
                if (it == ids.by_id.end()) return json(nullptr);
                return it->second.first;
              });
  add_on_main(r, "tray", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    TrayIds& ids = tray_ids(app);
    ids.prune();
    json out = json::array();
    // The map is ordered by key, so the list comes sorted by id, not in order of creation.
    for (const auto& [name, entry] : ids.by_id)
      out.push_back({{"id", name}, {"tray", entry.first}});
    return out;
  });
  add_on_main(r, "tray", "remove",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto id = args::text(args, "id");
                if (!id) return std::unexpected(id.error());
                TrayIds& ids = tray_ids(app);
                ids.prune();
                const auto it = ids.by_id.find(*id);
                if (it == ids.by_id.end()) return fail("no tray icon with the id '" + *id + "'");
                // Copied out first, because erasing the entry invalidates the iterator. The id is
                // free again even if closing the resource then fails.
                const auto rid = it->second.first;
                ids.by_id.erase(it);
                if (auto closed = ResourceTable::of(app).close(rid); !closed)
                  return std::unexpected(closed.error());
                return json(nullptr);
              });
  add(r, "set_image", [](TrayIcon& tray, const json& args, AppHandle& app) -> Result<json> {
    if (auto res = apply_image(tray, args, "image", false, app); !res)
      return std::unexpected(res.error());
    return json(nullptr);
  });
  add(r, "set_attention_image",
      [](TrayIcon& tray, const json& args, AppHandle& app) -> Result<json> {
        if (auto res = apply_image(tray, args, "image", true, app); !res)
          return std::unexpected(res.error());
        return json(nullptr);
      });
  add(r, "set_menu", [](TrayIcon& tray, const json& args, AppHandle& app) -> Result<json> {
    if (auto res = apply_menu(tray, args, app); !res) return std::unexpected(res.error());
    return json(nullptr);
  });
  add(r, "set_tooltip", [](TrayIcon& tray, const json& args, AppHandle&) -> Result<json> {
    auto text = tray_text(args, "tooltip");
    if (!text) return std::unexpected(text.error());
    tray.set_tooltip(*text);
    return json(nullptr);
  });
  add(r, "set_title", [](TrayIcon& tray, const json& args, AppHandle&) -> Result<json> {
    auto text = tray_text(args, "title");
    if (!text) return std::unexpected(text.error());
    tray.set_title(*text);
    return json(nullptr);
  });
  add(r, "set_visible", [](TrayIcon& tray, const json& args, AppHandle&) -> Result<json> {
    auto visible = args::boolean(args, "visible");
    if (!visible) return std::unexpected(visible.error());
    tray.set_visible(*visible);
    return json(nullptr);
  });
  add(r, "set_attention", [](TrayIcon& tray, const json& args, AppHandle&) -> Result<json> {
    auto attention = args::boolean(args, "attention");
    if (!attention) return std::unexpected(attention.error());
    tray.set_attention(*attention);
    return json(nullptr);
  });
  // Changes nothing on the icon: it only reports whether the wish matches what the desktop does.
  add(r, "set_menu_on_left_click", [](TrayIcon&, const json& args, AppHandle&) -> Result<json> {
    auto on = args::boolean(args, "menu_on_left_click");
    if (!on) return std::unexpected(on.error());
    if (auto c = check_left_click(*on); !c) return std::unexpected(c.error());
    return json(nullptr);
  });
}

}  // namespace shell::gtk
