/*
 * Assembles the context the shell starts from. packaged_context asks app_config and then
 * package_info for their parts, and only when both succeed moves them into a Context, beside the
 * permission table, the caller's asset provider and the icons. The fallible steps are parsing the
 * development URL and the version; their errors pass to the caller unchanged.
 */
#include "packaged_config.hpp"

#include "asset_provider.hpp"
#include "permissions.hpp"

namespace mirovane::config {
namespace {

shell::WindowSettings main_window() {
  shell::WindowSettings w;
  // permission_table grants its commands to the label "main" alone, so renaming the window here
  // without changing the grant would leave its page with no allowed command.
  w.label = "main";
  w.create_at_start = true;
  w.start = shell::AppPath{"index.html"};
  w.title = "Mirovane";
  w.width = 1100;
  w.height = 720;
  w.x = std::nullopt;
  w.y = std::nullopt;
  w.center = false;
  w.min_width = w.min_height = w.max_width = w.max_height = std::nullopt;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.fullscreen = false;
  w.maximized = false;
  w.visible = true;
  w.focused = true;
  w.focusable = true;
  w.decorated = true;
  w.theme = shell::Theme::FollowSystem;
  // The body background of the UI's stylesheet.
  w.placeholder_colour = "#0f172a";
  w.always_on_top = false;
  w.always_below = false;
  w.on_all_workspaces = false;
  w.first_click_reaches_page = false;

  w.shell_handles_file_drops = true;
  w.scripts_enabled = true;
  w.private_browsing = false;
  w.data_directory = std::nullopt;
  w.user_agent = std::nullopt;
  w.web_inspector = false;
  return w;
}

shell::AppSettings app_settings() {
  shell::AppSettings a;
  a.content_security_policy = std::nullopt;
  return a;  // no extra headers, no directory overrides
}

}  // namespace

shell::Result<shell::AppConfig> app_config() {
  shell::AppConfig c;
  c.identity.product_name = "Mirovane";
  c.identity.version = MIROVANE_VERSION;
  c.identity.identifier = kIdentifier;

  c.windows = {main_window()};
  c.app = app_settings();

  // Parsing returns an expected value, so the error must be checked before the dereference below.
  auto dev_url = shell::parse_url("http://127.0.0.1:1420/");
  if (!dev_url) return std::unexpected(dev_url.error());
  c.build.dev_url = std::move(*dev_url);
  c.build.dist = shell::DistDirectory{"../dist"};

  c.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};
  c.plugins = {};
  return c;
}

shell::Result<shell::PackageInfo> package_info() {
  // The same macro fills identity.version as text, so the two versions agree; here it must also
  // parse, or no context is built.
  auto version = shell::parse_version(MIROVANE_VERSION);
  if (!version) return std::unexpected(version.error());
  shell::PackageInfo p;
  p.name = "Mirovane";
  p.version = std::move(*version);
  p.authors = "";
  p.description = "";
  p.package_name = "mirovane-desktop";
  return p;
}

shell::Result<shell::Context> packaged_context(std::unique_ptr<shell::AssetProvider> assets) {
  auto config = app_config();
  if (!config) return std::unexpected(config.error());
  auto package = package_info();
  if (!package) return std::unexpected(package.error());

  // From here on nothing returns early. After either error above, `assets` is destroyed with the
  // parameter, so a caller that tries again needs a new provider.
  shell::Context context;
  context.config = std::move(*config);
  context.package = std::move(*package);
  context.permissions = permission_table();
  context.assets = std::move(assets);
  context.default_window_icon = default_window_icon();
  context.window_icon_pngs = window_icon_pngs();
  context.app_icon = std::nullopt;
  context.tray_icon = std::nullopt;
  return context;
}

}  // namespace mirovane::config
