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
#include "shell/window_settings.hpp"

namespace shell {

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
