#pragma once
// One application on the in-memory platform: a window "main" made at
// start, a second one "other" made later, and a permission table that
// grants every built-in command to local content only.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "headless.hpp"
#include "shell/command.hpp"

namespace core_tests {

using nlohmann::json;
using shell::testing::HeadlessRuntime;
using shell::testing::HeadlessWindow;

inline shell::PermissionTable local_only_table() {
  shell::PermissionTable table;
  for (const auto& group : shell::builtin_catalogue()) {
    for (const auto& command : group.commands) {
      table.allowed[std::string(command.name)] = {
          shell::Grant{{"*"}, {"*"}, shell::LocalContent{}, {}}};
    }
  }
  return table;
}

inline shell::WindowSettings window_settings(std::string label, bool at_start = true) {
  shell::WindowSettings s;
  s.label = std::move(label);
  s.title = "Title of " + s.label;
  s.create_at_start = at_start;
  return s;
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Builds and readies the application; `builder` may add a setup hook.
  void start(shell::Builder builder = {}) {
    shell::Context context;
    context.config.identity.identifier = "app.example.headless";
    context.config.windows = {window_settings("main")};
    context.permissions = local_only_table();
    context.assets = std::make_unique<shell::testing::MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<p>entry</p>"}, {"/app.js", "1"}});
    auto built = HeadlessRuntime::build(std::move(builder), std::move(context));
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    app->ready();
    main = app->window_at("main");
    ASSERT_TRUE(main);
  }

  // A call from the main window's own document; the parsed reply.
  json reply(const json& call, std::string_view label = "main",
             std::optional<std::string> document = std::nullopt) {
    return json::parse(app->call(label, call, std::move(document)));
  }
  // The value of a call that must succeed.
  json ok(const std::string& name, json args = json::object(), std::string_view label = "main") {
    const json r = reply({{"id", 1}, {"name", name}, {"args", args}}, label);
    EXPECT_TRUE(r.value("ok", false)) << name << ": " << r.dump();
    return r.value("value", json());
  }
  // The error text of a call that must fail.
  std::string error(const std::string& name, json args = json::object(),
                    std::string_view label = "main",
                    std::optional<std::string> document = std::nullopt) {
    const json r = reply({{"id", 1}, {"name", name}, {"args", args}}, label, std::move(document));
    EXPECT_FALSE(r.value("ok", true)) << name << " answered " << r.dump();
    return r.value("error", json("")).get<std::string>();
  }

  std::shared_ptr<HeadlessRuntime> app;
  std::shared_ptr<HeadlessWindow> main;
};

}  // namespace core_tests
