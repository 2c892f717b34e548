#pragma once
// The permission table that governs page script, and its check.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/caller.hpp"

namespace shell {

struct LocalContent {
  bool operator==(const LocalContent&) const = default;
};
struct RemoteContent {
  std::string url_pattern;  // glob over the page's address
  bool operator==(const RemoteContent&) const = default;
};
using ContentKind = std::variant<LocalContent, RemoteContent>;

struct Grant {
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  ContentKind content = LocalContent{};
  std::optional<std::string> scope;
  bool operator==(const Grant&) const = default;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, nlohmann::json> command_scopes;
  std::vector<nlohmann::json> global_scope;
  bool has_app_commands = false;
  bool operator==(const PermissionTable&) const = default;
};

// Glob: "*" any run, "?" one character, "[...]" a class, "\" escapes.
bool glob_match(std::string_view pattern, std::string_view text);

// Whether the table lets `caller` run `command`: denied entries first,
// then allowed ones.
bool permits(const PermissionTable& table, std::string_view command, const Caller& caller);

}  // namespace shell
