// The application group: identity, what the shell supports, listeners for
// application events, and the application-wide changers.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "commands/group_support.hpp"
#include "commands/resources.hpp"
#include "image/image.hpp"
#include "shell/context.hpp"

namespace shell {

namespace {

// Application events a page may listen for, and the event name they travel
// under in the event system.
constexpr std::string_view kThemeChanged = "theme_changed";
// A page asks for "theme_changed" but is registered under "app:theme_changed". The add_listener
// command and the emit in watch_theme both build the name from this prefix; if one of them changed
// alone, listeners would be registered and never hear anything.
constexpr std::string_view kAppEventPrefix = "app:";

// The version of this window shell library, from the build.
constexpr const char* kShellVersion = SHELL_VERSION;

// Whether the theme is watched yet: from the first listener on.
struct ThemeWatch {};

// Runs for every add_listener call but registers at most one platform watcher per application,
// however many listeners there are. A second watcher would emit each change twice.
void watch_theme(const AppHandle& app) {
  if (app.state<ThemeWatch>()) return;
  // The marker carries no data; its presence in the application's state is the whole record that
  // later calls test.
  app.manage(std::make_shared<ThemeWatch>());
  Runtime& rt = runtime(app);
  // Weak: the platform's watcher lives as long as the application does.
  rt.watch_theme([weak = std::weak_ptr<Runtime>(rt.shared_from_this())] {
    // The lock fails once the runtime is gone, and a late change is then dropped instead of
    // reaching a dead object.
    if (auto self = weak.lock()) {
      // The theme is read from the runtime at the moment of the change, so the payload is "dark"
      // or "light" as it stands then.
      self->emit(std::string(kAppEventPrefix) + std::string(kThemeChanged),
                 {{"theme", self->prefers_dark() ? "dark" : "light"}}, std::nullopt);
    }
  });
}

// The first match wins, so a process with both the flatpak file and SNAP set reports "flatpak".
std::string package_kind() {
  // Sandboxed and bundled forms announce themselves; anything else is the
  // executable as installed or built.
  if (access("/.flatpak-info", F_OK) == 0) return "flatpak";
  // Only the presence of the variable counts: SNAP set to an empty text still gives "snap",
  // because getenv returns null only for an unset name.
  if (std::getenv("SNAP")) return "snap";
  if (std::getenv("APPIMAGE")) return "appimage";
  return "executable";
}

}  // namespace

// The group and command texts here join to names such as "app.exit", which have to be spelled as
// in the catalogue, since the default permissions are taken from there.
void add_app_commands(CommandRegistry& r) {
  add_on_main(r, "app", "name", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    const Context& c = app.context();
    // The configured product name wins; the package's name stands in only when none is configured.
    return c.config.identity.product_name.value_or(c.package.name);
  });
  add_on_main(r, "app", "version", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    const Context& c = app.context();
    // As with the name, configuration comes first. The package version is turned into text on
    // every call, even when the configured one is used.
    return c.config.identity.version.value_or(c.package.version.to_string());
  });
  add_on_main(r, "app", "identifier",
              [](const json&, const Caller&, AppHandle& app) -> Result<json> {
                return app.context().config.identity.identifier;
              });
  add_on_main(r, "app", "package_kind", [](const json&, const Caller&, AppHandle&) -> Result<json> {
    return package_kind();
  });
  add_on_main(r, "app", "shell_version",
              [](const json&, const Caller&, AppHandle&) -> Result<json> { return kShellVersion; });
  add_on_main(r, "app", "supports_multiple_windows",
              [](const json&, const Caller&, AppHandle&) -> Result<json> { return true; });
  add_on_main(r, "app", "add_listener",
              [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
                auto event = args::text(args, "event");
                if (!event) return std::unexpected(event.error());
                // Checked before anything is set up, so a refused name leaves neither a watcher
                // nor a listener behind.
                if (*event != kThemeChanged) {
                  return fail("'" + *event + "' is not an application event (known: " +
                              std::string(kThemeChanged) + ")");
                }
                watch_theme(app);
                // The listener is registered for the calling web view, and the id it yields is the
                // page's answer.
                auto id = runtime(app).events().listen(std::string(kAppEventPrefix) + *event,
                                                       caller.webview);
                if (!id) return std::unexpected(id.error());
                return *id;
              });
  add_on_main(r, "app", "remove_listener", remove_listener);

  add_on_main(r, "app", "hide", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    // Results are dropped on purpose of the loop: one window that fails to hide does not keep the
    // rest from being tried, and the page gets null either way.
    for (const Window& w : app.windows()) (void)w.hide();
    return json(nullptr);
  });
  add_on_main(r, "app", "show", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    for (const Window& w : app.windows()) (void)w.show();
    return json(nullptr);
  });
  add_on_main(r, "app", "exit",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                // The code may be left out, but the arguments must still form an object, which is
                // checked before looking for the key.
                if (auto r = args::expect_object(args); !r) return std::unexpected(r.error());
                int code = 0;
                if (args::find(args, "code")) {
                  // The range is that of a POSIX exit status, of which a parent normally sees
                  // eight bits. A code of 256 would arrive there as 0, a success, so it is refused
                  // rather than cut down.
                  auto c = args::integer(args, "code", 0, 255);
                  if (!c) return std::unexpected(c.error());
                  code = int(*c);
                }
                // From the event loop, so that the answer is on its way first.
                app.post([app, code] { app.exit(code); });
                return json(nullptr);
              });
  add_on_main(
      r, "app", "default_window_icon",
      [](const json&, const Caller&, AppHandle& app) -> Result<json> {
        const auto& icon = app.context().default_window_icon;
        // Having no icon is an ordinary state, answered with null and not with an error.
        if (!icon) return json(nullptr);
        auto image = Image::make(icon->width, icon->height, {icon->rgba.begin(), icon->rgba.end()});
        if (!image) return std::unexpected(image.error());
        // The page receives what the table returns for the new entry, not the pixels. Each call
        // builds another image and adds it.
        return ResourceTable::of(app).add(std::move(*image));
      });
  add_on_main(
      r, "app", "set_theme", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
        // Two layers: the outer result fails for an argument of the wrong kind, while the inner
        // optional is empty when no theme was given.
        auto theme = args::optional_text(args, "theme");
        if (!theme) return std::unexpected(theme.error());
        if (*theme && **theme != "light" && **theme != "dark") {
          return fail("argument 'theme' must be \"light\", \"dark\" or null (the system's)");
        }
        // "dark" becomes true, "light" false, and no theme becomes nullopt, which hands the choice
        // back to the system.
        auto done =
            runtime(app).set_dark(*theme ? std::optional<bool>(**theme == "dark") : std::nullopt);
        if (!done) return std::unexpected(done.error());
        return json(nullptr);
      });
  add_on_main(r, "app", "set_dock_visibility",
              [](const json& args, const Caller&, AppHandle&) -> Result<json> {
                // The argument is checked although the command cannot succeed, so a malformed call
                // is told about its argument first.
                if (auto v = args::boolean(args, "visible"); !v) return std::unexpected(v.error());
                return fail("this platform has no dock");
              });
  // One web data store, the default, exists here, and it has no identifier.
  add_on_main(r, "app", "data_stores",
              [](const json&, const Caller&, AppHandle&) -> Result<json> { return json::array(); });
  add_on_main(r, "app", "remove_data_store",
              [](const json& args, const Caller&, AppHandle&) -> Result<json> {
                auto id = args::text(args, "identifier");
                if (!id) return std::unexpected(id.error());
                // Every well-formed identifier ends here, in keeping with data_stores, which
                // answers an empty list.
                return fail("there is no web data store with the identifier '" + *id +
                            "': this platform keeps only the default store");
              });
}

}  // namespace shell
