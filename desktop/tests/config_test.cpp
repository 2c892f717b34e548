#include "packaged_config.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asset_provider.hpp"
#include "assets/scheme_policy.hpp"
#include "dev/dev_server.hpp"
#include "headless.hpp"
#include "hotkey/plugin.hpp"
#include "permissions.hpp"
#include "plugin_internal.hpp"
#include "startup.hpp"

namespace {

shell::AppConfig config() {
  auto c = mirovane::config::app_config();
  EXPECT_TRUE(c.has_value()) << c.error().message;
  return c.value_or(shell::AppConfig{});
}

using nlohmann::json;

// A hot-key system that grants every grab: the setup hook's registration
// succeeds without a display.
class GrantingBackend final : public hotkey::Backend {
 public:
  void start(Sink) override {}
  shell::Result<> grab(const hotkey::Combination&) override { return {}; }
  void ungrab(const hotkey::Combination&) override {}
};

// The packaged application as the executable builds it (its builder, its
// configuration made on its own thread, its embedded assets) on the
// in-memory platform, called through its bridge as its own page calls it.
class PackagedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    mirovane::Startup startup = mirovane::real_startup();
    startup.hotkey_plugin = [] {
      return hotkey::detail::make_plugin({}, [](const shell::AppHandle&) {
        return shell::Result<std::unique_ptr<hotkey::Backend>>(std::make_unique<GrantingBackend>());
      });
    };
    auto built = shell::testing::HeadlessRuntime::build(mirovane::make_builder(startup),
                                                        mirovane::create_configuration(startup));
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    app->folders[shell::Folder::Data] = "/home/u/.local/share";
    shell::Monitor screen;
    screen.geometry = screen.work_area = {0, 0, 1920, 1080};
    screen.primary = true;
    app->screens = {screen};
    app->ready();
    main = app->window_at("main");
    ASSERT_TRUE(main);
  }

  json value(const std::string& name, json args = json::object()) {
    const json r =
        json::parse(app->call("main", {{"id", 1}, {"name", name}, {"args", std::move(args)}}));
    EXPECT_TRUE(r.value("ok", false)) << name << ": " << r.dump();
    return r.value("value", json());
  }

  std::shared_ptr<shell::testing::HeadlessRuntime> app;
  std::shared_ptr<shell::testing::HeadlessWindow> main;
};

// The title, the size and the focus are held against the real window by
// the end-to-end tests; here what the page and the menu are told.
TEST_F(PackagedApp, PageAndMenuSeeTheNamedVersionedStandardWindow) {
  EXPECT_EQ(app->open_windows().size(), 1u);
  const struct {
    std::string command;
    json expected;
  } answers[] = {
      {"app.name", "Mirovane"},
      {"app.version", MIROVANE_VERSION},
      {"window.list", {"main"}},
      {"window.is_visible", true},
      // A standard frame: resizable, with every control.
      {"window.is_decorated", true},
      {"window.is_resizable", true},
      {"window.is_maximizable", true},
      {"window.is_minimizable", true},
      {"window.is_closable", true},
      {"window.is_maximized", false},
      {"window.is_fullscreen", false},
      {"window.is_always_on_top", false},
      {"window.theme", "light"},
  };
  for (const auto& a : answers) EXPECT_EQ(value(a.command), a.expected) << a.command;
  // The window follows the system's theme.
  app->change_system_theme(true);
  EXPECT_EQ(value("window.theme"), "dark");
  // The window manager places it, where the in-memory one puts every
  // window first, and lets it take any size.
  EXPECT_EQ(value("window.outer_position"), (json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(main->limits(), shell::SizeLimits{});
  EXPECT_FALSE(main->applied_limits);

  // The application's own folders are named for its reverse-domain
  // identifier, lower case, its last label the product word.
  const std::string data = value("path.resolve_directory", {{"directory", "data"}});
  const std::string base = "/home/u/.local/share/";
  ASSERT_TRUE(data.starts_with(base)) << data;
  EXPECT_TRUE(std::regex_match(data.substr(base.size()),
                               std::regex(R"(([a-z][a-z0-9-]*\.)+mirovane)")))
      << data;

  ASSERT_TRUE(main->bar);
  EXPECT_EQ(main->bar->about,
            (shell::AboutInfo{"Mirovane", MIROVANE_VERSION, std::nullopt, std::nullopt}));
}

// It shows the embedded index page from the application origin, served as
// it is, with no policy or other header added; only a development build
// would load the development server, and from its root.
TEST_F(PackagedApp, OpensTheOriginsIndexNeverTheDevServer) {
  EXPECT_EQ(main->url, "app://localhost/");
  const shell::Context& context = app->context();
  auto has = [&](std::string_view key) { return app->has_asset(key); };
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const auto index = context.assets->get("/index.html");
  ASSERT_TRUE(index);
  const shell::SchemeAnswer page = shell::answer_scheme_request(context, main->url, has);
  ASSERT_TRUE(page.found) << page.message;
  EXPECT_EQ(page.body, *index);
  EXPECT_EQ(page.headers, (Headers{{"Content-Type", "text/html"}}));
  int scripts = 0;
  for (auto [key, bytes] : context.assets->entries()) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    const auto script =
        shell::answer_scheme_request(context, "app://localhost" + std::string(key), has);
    EXPECT_EQ(script.headers, (Headers{{"Content-Type", "text/javascript"}})) << key;
  }
  EXPECT_GT(scripts, 0);

  EXPECT_EQ(shell::start_address(main->settings().start, context.config.build, "app://localhost/",
                                 /*development=*/true),
            "http://127.0.0.1:1420/");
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
