// The application group: identity, what the shell supports, listeners for
// application events, and the application-wide changers.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "gtk_app.hpp"
#include "commands/commands.hpp"
#include "commands/support.hpp"
#include "image.hpp"
#include "resources.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

// Application events a page may listen for, and the event name they travel
// under in the event system.
constexpr std::string_view kThemeChanged = "theme_changed";
// The emitter in watch_theme and the listener in add_listener must build the same name from this,
// "app:theme_changed", or events reach nobody.
constexpr const char* kAppEventPrefix = "app:";

// Dark if either the switch is on or the theme's name ends in "-dark" or ":dark" in any letter
// case, so "Name-Dark" counts. Without desktop settings the answer is light.
bool dark_preferred() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  // g_object_get hands over a copy of the string, which is freed through this owner.
  GCharPtr owned(theme);
  GCharPtr lower(theme ? g_ascii_strdown(theme, -1) : nullptr);
  return dark || (lower && (g_str_has_suffix(lower.get(), "-dark") || g_str_has_suffix(lower.get(), ":dark")));
}

// Tells theme listeners when the desktop's or the application's theme
// changes; watched from the first listener on.
void watch_theme(const AppHandle& app) {
  static bool watching = false;
  GtkSettings* settings = gtk_settings_get_default();
  // The flag is set only once settings exist, so a call made without them leaves a later one free
  // to try again.
  if (watching || !settings) return;
  watching = true;
  auto* handle = new AppHandle(app);  // lives as long as the application
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  auto notify = +[](GObject*, GParamSpec*, gpointer data) {
    static_cast<AppHandle*>(data)->emit(std::string(kAppEventPrefix) + std::string(kThemeChanged),
                                        {{"theme", dark_preferred() ? "dark" : "light"}});
  };
  // dark_preferred reads both properties, so both are watched. A change of theme name that stays
  // light still sends "light" again.
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(notify), handle);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(notify), handle);
}

std::string package_kind() {
  // Sandboxed and bundled forms announce themselves; anything else is the
  // executable as installed or built.
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return "flatpak";
  // The first match wins, and for these variables only their presence counts, not their value.
  if (std::getenv("SNAP")) return "snap";
  if (std::getenv("APPIMAGE")) return "appimage";
  return "executable";
}

// The value of the dark-theme switch before the page first changed it.
std::optional<bool>& original_dark_switch() {
  static std::optional<bool> value;
  return value;
}

}  // namespace

// Each command answers with a JSON value or an error. Those that take arguments check them before
// they change anything, and those with nothing to report answer null.
void add_app_commands(CommandRegistry& r) {
  add_on_main(r, "app", "name", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    const Context& c = app.context();
    // The configured product name comes first, the package's own name is the fallback; the version
    // below follows the same rule.
    return c.config.identity.product_name.value_or(c.package.name);
  });
  add_on_main(r, "app", "version", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    const Context& c = app.context();
    return c.config.identity.version.value_or(c.package.version.to_string());
  });
  add_on_main(r, "app", "identifier", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    return app.context().config.identity.identifier;
  });
  add_on_main(r, "app", "package_kind", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    return package_kind();
  });
  add_on_main(r, "app", "shell_version", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    return kShellVersion;
  });
  add_on_main(r, "app", "supports_multiple_windows", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    return true;
  });
  add_on_main(r, "app", "add_listener", [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
    auto event = args::text(args, "event");
    if (!event) return std::unexpected(event.error());
    if (*event != kThemeChanged) {
      return fail("'" + *event + "' is not an application event (known: " + std::string(kThemeChanged) + ")");
    }
    // Comes after the name check, so an unknown event does not start the watch. Repeated calls are
    // harmless, as watch_theme connects once.
    watch_theme(app);
    // The listener is registered for the calling web view, and remove_listener passes its own
    // caller along with the id, so the two have to belong together.
    auto id = gtk_app(app).events().listen(kAppEventPrefix + *event, caller.webview);
    if (!id) return std::unexpected(id.error());
    return *id;
  });
  add_on_main(r, "app", "remove_listener", [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
    auto id = args::id(args, "id");
    if (!id) return std::unexpected(id.error());
    if (!gtk_app(app).events().unlisten(*id, caller.webview)) {
      return fail("this web view has no listener " + std::to_string(*id));
    }
    return json(nullptr);
  });

  add_on_main(r, "app", "hide", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    // A window that fails to hide is passed over so that the others still get their turn; show
    // does the same.
    for (const Window& w : app.windows()) (void)w.hide();
    return json(nullptr);
  });
  add_on_main(r, "app", "show", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    for (const Window& w : app.windows()) (void)w.show();
    return json(nullptr);
  });
  add_on_main(r, "app", "exit", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    if (auto r = args::expect_object(args); !r) return std::unexpected(r.error());
    // Without a "code" the application exits with 0. The accepted range, 0 to 255, is what a POSIX
    // exit status can carry.
    int code = 0;
    if (args::find(args, "code")) {
      auto c = args::integer(args, "code", 0, 255);
      if (!c) return std::unexpected(c.error());
      code = int(*c);
    }
    // From the event loop, so that the answer is on its way first.
    app.post([app, code] { app.exit(code); });
    return json(nullptr);
  });
  add_on_main(r, "app", "default_window_icon", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    const auto& icon = app.context().default_window_icon;
    // Having no icon is an ordinary answer, null, not an error.
    if (!icon) return json(nullptr);
    // The pixels are copied, so the image handed to the resource table does not depend on the
    // context's icon.
    auto image = Image::make(icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()});
    if (!image) return std::unexpected(image.error());
    return ResourceTable::of(app).add(std::move(*image));
  });
  add_on_main(r, "app", "set_theme", [](const json& args, const Caller&, AppHandle&) -> Result<json> {
    auto theme = args::optional_text(args, "theme");
    if (!theme) return std::unexpected(theme.error());
    // There are two layers here: *theme is empty when no theme is named, and **theme is the text
    // itself.
    if (*theme && **theme != "light" && **theme != "dark") {
      return fail("argument 'theme' must be \"light\", \"dark\" or null (the system's)");
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return fail("there are no desktop settings to change");
    auto& original = original_dark_switch();
    // Recorded only once, before the first change. If the switch was off and a page asks for
    // "dark" and later for null, null turns it off again; recording on each call would read the
    // page's own "on" as the original.
    if (!original) {
      gboolean dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      original = dark;
    }
    const bool dark = *theme ? **theme == "dark" : *original;
    // This is one of the properties watch_theme connects to, so theme listeners hear of changes
    // made here as well as those of the desktop.
    g_object_set(settings, "gtk-application-prefer-dark-theme", gboolean(dark), nullptr);
    return json(nullptr);
  });
  add_on_main(r, "app", "set_dock_visibility", [](const json& args, const Caller&, AppHandle&) -> Result<json> {
    // A bad argument is reported as such first; a good one still ends in the refusal below.
    if (auto v = args::boolean(args, "visible"); !v) return std::unexpected(v.error());
    return fail("this platform has no dock");
  });
  // One web data store, the default, exists here, and it has no identifier.
  add_on_main(r, "app", "data_stores", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    // An empty list, not an error, so a page can loop over it without a special case.
    return json::array();
  });
  add_on_main(r, "app", "remove_data_store", [](const json& args, const Caller&, AppHandle&) -> Result<json> {
    // The identifier is needed only for the message, as no store can match it.
    auto id = args::text(args, "identifier");
    if (!id) return std::unexpected(id.error());
    return fail("there is no web data store with the identifier '" + *id +
                "': this platform keeps only the default store");
  });
}

}  // namespace shell::gtk
