#include "permissions.hpp"

#include "shell/command.hpp"

namespace mirovane::config {

namespace {

// Global keys are taken by native code alone, never by a page.
constexpr std::string_view kHotkeyGroup = "hotkey";

}  // namespace

shell::PermissionTable permission_table() {
  const shell::Grant main_window{
      .windows = {"main"},
      .webviews = {},
      .content = shell::LocalContent{},
      .scope = std::nullopt,
  };
  shell::PermissionTable table;
  for (const shell::CatalogueGroup& group : shell::builtin_catalogue()) {
    if (group.name == kHotkeyGroup) continue;
    for (std::string& name : shell::default_allowed_commands(group.name)) {
      table.allowed.emplace(std::move(name), std::vector<shell::Grant>{main_window});
    }
  }
  table.has_app_commands = false;
  return table;
}

}  // namespace mirovane::config
