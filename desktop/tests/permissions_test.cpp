#include "permissions.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/command.hpp"

namespace {

const shell::Grant kMainLocal{{"main"}, {}, shell::LocalContent{}, std::nullopt};

TEST(PermissionTable, AllowsTheDefaultSetOfEveryGroupButHotkeys) {
  const shell::PermissionTable table = mirovane::config::permission_table();
  const std::map<std::string, int> expected = {
      {"app", 8},       {"event", 4}, {"window", 28}, {"webview", 4}, {"image", 5},
      {"resources", 1}, {"menu", 22}, {"tray", 12},   {"path", 8},    {"hotkey", 0},
  };
  std::map<std::string, int> counts;
  for (const auto& [name, grants] : table.allowed) {
    counts[name.substr(0, name.find('.'))] += 1;
    EXPECT_EQ(grants, std::vector<shell::Grant>{kMainLocal}) << name;
  }
  counts.try_emplace("hotkey", 0);
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(table.allowed.size(), 92u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scope.empty());
  EXPECT_FALSE(table.has_app_commands);
}

TEST(Catalogue, NamesAreUniqueGroupDotLowerCase) {
  std::set<std::string> seen;
  for (const shell::CatalogueGroup& group : shell::builtin_catalogue()) {
    for (const shell::CatalogueCommand& c : group.commands) {
      const std::string name(c.name);
      EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
      EXPECT_TRUE(name.starts_with(std::string(group.name) + ".")) << name;
      const std::string command = name.substr(group.name.size() + 1);
      EXPECT_FALSE(command.empty()) << name;
      for (char ch : command) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << name;
    }
  }
}

struct CheckCase {
  std::string command;
  std::string window;
  std::string webview;
  bool local;
  bool allowed;
};

TEST(PermissionTable, Check) {
  const shell::PermissionTable table = mirovane::config::permission_table();
  const CheckCase cases[] = {
      {"window.is_visible", "main", "main", true, true},
      {"window.inner_size", "main", "main", true, true},
      {"app.name", "main", "main", true, true},
      {"app.version", "main", "main", true, true},
      {"webview.toggle_inspector", "main", "main", true, true},
      {"menu.set_help_menu", "main", "main", true, true},
      {"tray.create", "main", "main", true, true},
      // Changers are refused.
      {"window.hide", "main", "main", true, false},
      {"window.show", "main", "main", true, false},
      {"window.set_focus", "main", "main", true, false},
      {"window.close", "main", "main", true, false},
      {"window.set_title", "main", "main", true, false},
      {"window.set_size", "main", "main", true, false},
      {"webview.create_webview_window", "main", "main", true, false},
      {"app.exit", "main", "main", true, false},
      // The hot-key group, all five.
      {"hotkey.register", "main", "main", true, false},
      {"hotkey.register_all", "main", "main", true, false},
      {"hotkey.unregister", "main", "main", true, false},
      {"hotkey.unregister_all", "main", "main", true, false},
      {"hotkey.is_registered", "main", "main", true, false},
      // Other windows, including labels that begin with "main".
      {"window.is_visible", "main2", "main2", true, false},
      {"window.is_visible", "main-extra", "main", true, false},
      {"window.is_visible", "mainwindow", "mainwindow", true, false},
      {"window.is_visible", "Main", "Main", true, false},
      {"window.is_visible", "", "", true, false},
      // Remote content in the main window.
      {"window.is_visible", "main", "main", false, false},
      {"daemon_status", "main", "main", false, false},
      {"daemon_status", "main", "main", true, false},  // the table itself names no app command
  };
  for (const CheckCase& c : cases) {
    const shell::Caller caller{c.window, c.webview,
                               c.local ? "app://localhost/index.html" : "http://127.0.0.1:8000/",
                               c.local};
    EXPECT_EQ(shell::permits(table, c.command, caller), c.allowed)
        << c.command << " from " << c.window << (c.local ? " local" : " remote");
  }
}

TEST(PermissionTable, EveryCatalogueCommandOutsideTheGrantIsRefused) {
  const shell::PermissionTable table = mirovane::config::permission_table();
  const shell::Caller main{"main", "main", "app://localhost/index.html", true};
  for (const shell::CatalogueGroup& group : shell::builtin_catalogue()) {
    for (const shell::CatalogueCommand& c : group.commands) {
      const bool expected = c.allowed_by_default && group.name != "hotkey";
      EXPECT_EQ(shell::permits(table, c.name, main), expected) << c.name;
    }
  }
}

}  // namespace
