#include "packaged_config.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "asset_provider.hpp"
#include "permissions.hpp"

namespace {

shell::AppConfig config() {
  auto c = mirovane::config::app_config();
  EXPECT_TRUE(c.has_value()) << c.error().message;
  return c.value_or(shell::AppConfig{});
}

TEST(AppConfig, Identity) {
  const auto c = config();
  EXPECT_EQ(c.identity.product_name, "Mirovane");
  EXPECT_EQ(c.identity.version, "0.1.0");
  // Reverse-domain, lower case, last label the product word.
  EXPECT_TRUE(
      std::regex_match(c.identity.identifier, std::regex(R"(([a-z][a-z0-9-]*\.)+mirovane)")))
      << c.identity.identifier;
}

TEST(AppConfig, OneMainWindow) {
  const auto c = config();
  ASSERT_EQ(c.windows.size(), 1u);
  const shell::WindowSettings& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Mirovane");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 720);
  EXPECT_EQ(w.start, shell::StartAddress(shell::AppPath{"index.html"}));
  EXPECT_TRUE(w.create_at_start);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(w.focusable);
  // The system places it; no size limits.
  EXPECT_FALSE(w.x || w.y || w.center);
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
  // Frame: a standard, resizable window with every control.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.decorated);
  EXPECT_EQ(w.theme, shell::Theme::FollowSystem);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.always_below ||
               w.on_all_workspaces || w.first_click_reaches_page);
  // Web view.
  EXPECT_TRUE(w.shell_handles_file_drops);
  EXPECT_TRUE(w.scripts_enabled);
  EXPECT_FALSE(w.private_browsing);
  EXPECT_FALSE(w.data_directory || w.user_agent);
  EXPECT_FALSE(w.web_inspector);
}

TEST(AppConfig, ApplicationWideSettingsAreAllOff) {
  const auto c = config();
  const shell::AppSettings& a = c.app;
  EXPECT_EQ(a.content_security_policy, std::nullopt);
  EXPECT_TRUE(a.extra_headers.empty());
  EXPECT_TRUE(a.directory_overrides.empty());
  EXPECT_TRUE(c.plugins.empty());
}

TEST(AppConfig, BuildSettings) {
  const auto c = config();
  ASSERT_TRUE(c.build.dev_url.has_value());
  EXPECT_EQ(c.build.dev_url->scheme, "http");
  EXPECT_EQ(c.build.dev_url->host, "127.0.0.1");
  EXPECT_EQ(c.build.dev_url->port, 1420);
  EXPECT_EQ(c.build.dev_url->path, "/");
  EXPECT_EQ(c.build.dev_url->text, "http://127.0.0.1:1420/");
  EXPECT_EQ(c.build.dist, shell::DistSource(shell::DistDirectory{"../dist"}));
}

TEST(AppConfig, PackagingIconsExistWithTheirSizes) {
  const auto c = config();
  EXPECT_EQ(c.packaging.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns",
                                                         "icons/icon.ico"}));
  EXPECT_FALSE(c.packaging.publisher || c.packaging.homepage || c.packaging.copyright ||
               c.packaging.licence || c.packaging.licence_file || c.packaging.category ||
               c.packaging.short_description || c.packaging.long_description);
  EXPECT_TRUE(c.packaging.resources.empty());
  EXPECT_TRUE(c.packaging.external_programs.empty());
  EXPECT_TRUE(c.packaging.file_associations.empty());

  // Paths are relative to the configuration directory, desktop/.
  const std::filesystem::path desktop = MIROVANE_DESKTOP_SOURCE_DIR;
  auto head = [&](const std::string& icon) {
    std::ifstream in(desktop / icon, std::ios::binary);
    std::string bytes(32, '\0');
    in.read(bytes.data(), 32);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  };
  auto png_size = [&](const std::string& icon) {
    const std::string h = head(icon);
    EXPECT_EQ(h.substr(0, 8), "\x89PNG\r\n\x1a\n") << icon;
    auto be32 = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(h[at])) << 24 |
             static_cast<unsigned>(static_cast<unsigned char>(h[at + 1])) << 16 |
             static_cast<unsigned>(static_cast<unsigned char>(h[at + 2])) << 8 |
             static_cast<unsigned>(static_cast<unsigned char>(h[at + 3]));
    };
    return h.size() >= 24 ? std::pair{be32(16), be32(20)} : std::pair{0u, 0u};
  };
  EXPECT_EQ(png_size("icons/32x32.png"), (std::pair{32u, 32u}));
  EXPECT_EQ(png_size("icons/128x128.png"), (std::pair{128u, 128u}));
  EXPECT_EQ(png_size("icons/128x128@2x.png"), (std::pair{256u, 256u}));
  EXPECT_EQ(head("icons/icon.icns").substr(0, 4), "icns");
  EXPECT_EQ(head("icons/icon.ico").substr(0, 4), std::string("\0\0\1\0", 4));
}

TEST(PackageInfo, Values) {
  auto p = mirovane::config::package_info();
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->name, "Mirovane");
  EXPECT_EQ(p->version, (shell::Version{0, 1, 0, "", ""}));
  EXPECT_EQ(p->version.to_string(), "0.1.0");
  EXPECT_EQ(p->authors, "");
  EXPECT_EQ(p->description, "");
  EXPECT_EQ(p->package_name, "mirovane-desktop");
}

TEST(PackagedContext, AssemblesEverythingAroundTheAssets) {
  auto assets = mirovane::embedded_assets();
  const shell::AssetProvider* given = assets.get();
  auto context = mirovane::config::packaged_context(std::move(assets));
  ASSERT_TRUE(context.has_value()) << context.error().message;
  EXPECT_EQ(context->config, config());
  EXPECT_EQ(context->package, *mirovane::config::package_info());
  EXPECT_EQ(context->permissions, mirovane::config::permission_table());
  EXPECT_EQ(context->assets.get(), given);
  ASSERT_TRUE(context->default_window_icon.has_value());
  EXPECT_EQ(context->default_window_icon->rgba.data(), mirovane::default_window_icon().rgba.data());
  EXPECT_FALSE(context->app_icon.has_value());
  EXPECT_FALSE(context->tray_icon.has_value());

  // The larger window icons: PNG files of 128 and 256 pixels square.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto png : context->window_icon_pngs) {
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    auto be32 = [&](std::size_t at) {
      return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 |
             std::uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    sizes.emplace_back(be32(16), be32(20));  // the IHDR chunk's width and height
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{128, 128}, {256, 256}}));
}

// Until the page has drawn, the window shows its placeholder; were it not
// the page's own background, the first frame would flash.
TEST(AppConfig, PlaceholderIsTheStylesheetsBodyBackground) {
  const auto c = config();
  ASSERT_EQ(c.windows.size(), 1u);
  ASSERT_TRUE(c.windows[0].placeholder_colour.has_value());
  auto assets = mirovane::embedded_assets();
  std::string css;
  for (auto [key, bytes] : assets->entries()) {
    if (key.ends_with(".css")) {
      auto content = assets->get(key);
      ASSERT_TRUE(content.has_value()) << key;
      css.assign(content->begin(), content->end());
    }
  }
  ASSERT_FALSE(css.empty()) << "no stylesheet among the embedded assets";
  const std::regex body_rule(
      R"((?:^|[}\s])body\s*\{[^}]*?background(?:-color)?\s*:\s*(#[0-9a-fA-F]{3,8}))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(css, m, body_rule)) << "the stylesheet has no body background";
  EXPECT_EQ(m[1].str(), *c.windows[0].placeholder_colour);
}

TEST(PackagedContext, TwoBuildsAreEqual) {
  EXPECT_EQ(*mirovane::config::app_config(), *mirovane::config::app_config());
  EXPECT_EQ(*mirovane::config::package_info(), *mirovane::config::package_info());
  auto a = mirovane::config::packaged_context(nullptr);
  auto b = mirovane::config::packaged_context(nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->config, b->config);
  EXPECT_EQ(a->package, b->package);
  EXPECT_EQ(a->permissions, b->permissions);
}

TEST(StartAddress, MainWindowOpensTheOriginRootNeverTheDevServer) {
  const auto c = config();
  const std::string start =
      shell::resolve_start_address(c.windows.at(0).start, c.build, "app://localhost/");
  EXPECT_EQ(start, "app://localhost/");
  EXPECT_EQ(start.find("1420"), std::string::npos);
}

TEST(StartAddress, Resolution) {
  auto url = [](const char* text) { return *shell::parse_url(text); };
  struct Case {
    shell::StartAddress start;
    std::optional<shell::DistSource> dist;
    std::string origin, expected;
  };
  const Case cases[] = {
      {shell::AppPath{"index.html"}, shell::DistDirectory{"../dist"}, "app://localhost/",
       "app://localhost/"},
      {shell::AppPath{"index.html"}, std::nullopt, "app://localhost/", "app://localhost/"},
      {shell::AppPath{"index.html"}, shell::DistFiles{"a.html"}, "app://localhost/",
       "app://localhost/"},
      {shell::AppPath{"settings.html"}, shell::DistDirectory{"../dist"}, "app://localhost/",
       "app://localhost/settings.html"},
      {shell::AppPath{"docs/intro.html"}, std::nullopt, "app://localhost",
       "app://localhost/docs/intro.html"},
      {shell::AppPath{"/docs/intro.html"}, std::nullopt, "app://localhost/",
       "app://localhost/docs/intro.html"},
      // A URL as the distribution is the base instead of the origin.
      {shell::AppPath{"index.html"}, url("http://ui.example/app/"), "app://localhost/",
       "http://ui.example/app/"},
      {shell::AppPath{"page.html"}, url("http://ui.example/app/"), "app://localhost/",
       "http://ui.example/app/page.html"},
      // An absolute start address stands as it is.
      {url("https://example.com/x?y=1"), shell::DistDirectory{"../dist"}, "app://localhost/",
       "https://example.com/x?y=1"},
  };
  for (const auto& c : cases) {
    shell::BuildSettings build;
    build.dev_url = url("http://localhost:1420/");
    build.dist = c.dist;
    EXPECT_EQ(shell::resolve_start_address(c.start, build, c.origin), c.expected);
  }
}

}  // namespace
