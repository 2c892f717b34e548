#pragma once
// What the application is built from. Apart from shell/app.hpp, since it
// brings in the whole configuration.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "shell/acl.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"

namespace shell {

// Everything fixed at build time that the application is built from.
struct Context {
  AppConfig config;
  PackageInfo package;
  PermissionTable permissions;
  std::unique_ptr<AssetProvider> assets;
  std::optional<Icon> default_window_icon;
  // Larger pictures of the same icon as PNG files, offered with it, so that
  // task switchers and docks need not scale the small one up.
  std::vector<std::span<const std::uint8_t>> window_icon_pngs;
  std::optional<Icon> app_icon;   // left empty by this application
  std::optional<Icon> tray_icon;  // left empty by this application
};

}  // namespace shell
