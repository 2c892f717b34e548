#pragma once
// The packaged configuration: everything the shell builds Mirovane from,
// made from constants alone.
#include <memory>

#include "shell/context.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace mirovane::config {

// Reverse-domain identifier; also names the per-user directories.
inline constexpr const char* kIdentifier = "app.mirovane.mirovane";

shell::Result<shell::AppConfig> app_config();
shell::Result<shell::PackageInfo> package_info();

// The whole context around `assets`: configuration, package information,
// permission table and default window icon. An error leaves nothing half
// built.
shell::Result<shell::Context> packaged_context(std::unique_ptr<shell::AssetProvider> assets);

}  // namespace mirovane::config
