/*
 * Checks which bridge commands the packaged application's permission table lets a caller run, at
 * two levels. The fixture builds the packaged context on a headless runtime and sends whole JSON
 * requests through it, so a refusal is seen as the page would see it and the window's state can be
 * compared afterwards. The table tests need no runtime: they ask shell::permits directly with
 * hand-made callers, varying labels and locality. Two tests walk the built-in catalogue, one for
 * the form of the names and one for the table's answers, so a command added there is covered
 * without a new row.
 */
#include "permissions.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "headless.hpp"
#include "packaged_config.hpp"
#include "shell/command.hpp"

namespace {

const shell::Grant kMainLocal{{"main"}, {}, shell::LocalContent{}, std::nullopt};

// The packaged application on the in-memory platform, called through its
// bridge as its own page would call it.
class PackagedGrants : public ::testing::Test {
 protected:
  // Each step needs the one before: the context takes the assets, the runtime takes the context by
  // move, and ready() comes before a test sends its first command. A failed ASSERT leaves SetUp at
  // once, and GoogleTest then skips the test body, so no test runs with app still null.
  void SetUp() override {
    auto context = mirovane::config::packaged_context(
        std::make_unique<shell::testing::MemoryAssets>(
            std::map<std::string, std::string>{{"/index.html", "<p>x</p>"}}));
    ASSERT_TRUE(context) << context.error().message;
    auto built = shell::testing::HeadlessRuntime::build({}, std::move(*context));
    ASSERT_TRUE(built) << built.error().message;
    app = *built;
    app->ready();
  }
  // Every request goes out from window "main" with id 1, which the answer carries back. The answer
  // is parsed rather than compared as text, so the order of its keys does not matter.
  nlohmann::json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return nlohmann::json::parse(app->call("main", {{"id", 1}, {"name", name}, {"args", args}}));
  }
  std::shared_ptr<shell::testing::HeadlessRuntime> app;
};

// A command the table grants reaches its group and answers; one it does
// not grant is refused with the exact text, before its group runs.
TEST_F(PackagedGrants, GrantedCommandsAnswerAndOthersAreRefused) {
  EXPECT_EQ(call("app.name"), (nlohmann::json{{"id", 1}, {"ok", true}, {"value", "Mirovane"}}));
  EXPECT_EQ(call("window.is_visible")["value"], true);
  EXPECT_EQ(call("window.title")["value"], "Mirovane");
  EXPECT_EQ(call("path.basename", {{"path", "/a/b.txt"}})["value"], "b.txt");
  for (const std::string refused :
       {"window.hide", "window.set_title", "app.exit", "webview.create_webview_window",
        "hotkey.register", "hotkey.is_registered"}) {
    SCOPED_TRACE(refused);
    // One bag of arguments serves all six commands, whichever of them each would read. Comparing
    // the whole object also shows that no "value" comes along with the error.
    EXPECT_EQ(call(refused, {{"title", "x"}, {"label", "y"}, {"shortcut", "Alt+A"}}),
              (nlohmann::json{{"id", 1}, {"ok", false},
                              {"error", "Command " + refused + " not allowed by ACL"}}));
  }
  // Nothing of the refused calls happened.
  auto main = app->window_at("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->title(), "Mirovane");
  EXPECT_EQ(app->open_windows().size(), 1u);
}

// seen spans all groups, so a name repeated in another group is caught too.
TEST(Catalogue, NamesAreUniqueGroupDotLowerCase) {
  std::set<std::string> seen;
  for (const shell::CatalogueGroup& group : shell::builtin_catalogue()) {
    for (const shell::CatalogueCommand& c : group.commands) {
      const std::string name(c.name);
      EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
      EXPECT_TRUE(name.starts_with(std::string(group.name) + ".")) << name;
      // For group "window" and name "window.is_visible" the cut is at 6 + 1 = 7, which leaves
      // "is_visible". Digits, capitals and a second dot in that rest fail the check below.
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

// A window label has to match whole and in the same case, so "main2" and "Main" are refused. The
// "main-extra" row keeps the webview label "main" to show that a matching webview does not make up
// for the wrong window.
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
    // The address is derived from the local flag, so a row cannot pair the application's own page
    // with a remote caller by mistake.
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
      // Outside the hot-key group the command's own default decides alone; inside it the answer is
      // a refusal whatever that default says. A grant added to or taken from the table has to
      // agree with this line.
      const bool expected = c.allowed_by_default && group.name != "hotkey";
      EXPECT_EQ(shell::permits(table, c.name, main), expected) << c.name;
    }
  }
}

}  // namespace
