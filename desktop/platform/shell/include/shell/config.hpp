#pragma once
// The application's fixed description: identity, windows, page settings,
// build and packaging data. Built once from constants, then read-only.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/semver.hpp"
#include "shell/url.hpp"

namespace shell {

// Where a window's web view starts: a path inside the application's own
// files, or an absolute URL.
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
using StartAddress = std::variant<AppPath, Url>;

enum class Theme { FollowSystem, Light, Dark };

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  StartAddress start = AppPath{"index.html"};
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool decorated = true;
  Theme theme = Theme::FollowSystem;
  // What the window shows from the moment it is mapped until its page has
  // drawn: the page's own background, so that no other colour flashes first.
  std::optional<std::string> placeholder_colour;
  bool always_on_top = false;
  bool always_below = false;
  bool on_all_workspaces = false;
  bool first_click_reaches_page = false;

  // Web view.
  bool shell_handles_file_drops = true;
  bool scripts_enabled = true;
  bool private_browsing = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> user_agent;
  bool web_inspector = false;

  bool operator==(const WindowSettings&) const = default;
};

struct Identity {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  bool operator==(const Identity&) const = default;
};

struct AppSettings {
  std::optional<std::string> content_security_policy;
  std::map<std::string, std::string> extra_headers;
  std::map<std::string, std::string> directory_overrides;
  bool operator==(const AppSettings&) const = default;
};

// The UI's build output: a URL, a directory, or a list of files.
struct DistDirectory {
  std::string path;
  bool operator==(const DistDirectory&) const = default;
};
using DistFiles = std::vector<std::string>;
using DistSource = std::variant<Url, DistDirectory, DistFiles>;

struct BuildSettings {
  std::optional<Url> dev_url;
  std::optional<DistSource> dist;
  bool operator==(const BuildSettings&) const = default;
};

struct PackagingSettings {
  std::vector<std::string> icons;
  std::optional<std::string> publisher, homepage, copyright, licence, licence_file, category,
      short_description, long_description;
  std::vector<std::string> resources, external_programs, file_associations;
  bool operator==(const PackagingSettings&) const = default;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowSettings> windows;
  AppSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, nlohmann::json> plugins;
  bool operator==(const AppConfig&) const = default;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
  bool operator==(const PackageInfo&) const = default;
};

// Where the page of a window starts, given the application's own origin
// (for example "app://localhost/"). "index.html" stands for the origin root.
std::string resolve_start_address(const StartAddress& start, const BuildSettings& build,
                                  std::string_view app_origin);

}  // namespace shell
