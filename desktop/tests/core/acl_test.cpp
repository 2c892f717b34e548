/*
 * Checks two decisions: whether a glob pattern matches a text, and whether a permission table lets
 * a caller run a command. Both run mostly from tables of rows, so a new rule is one more row, and
 * a failure prints that row's inputs. The permission rows share one sample table built from small
 * grant helpers; a grant ties window or web-view label patterns to local content or to a remote
 * URL pattern. The expected results fix the precedence: a matching denied grant beats an allowed
 * one, and no match at all means refusal.
 */
#include "shell/acl.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

struct GlobCase {
  std::string pattern;
  std::string text;
  bool matches;
};

TEST(GlobMatch, Table) {
  // Inside a class, a ] standing first and a - standing last are ordinary members, and a reversed
  // range such as [z-a] holds nothing. The euro text is split into two literals because the c
  // after \xAC would otherwise be read as one more hexadecimal digit.
  const GlobCase cases[] = {
      // Literal patterns match the identical text only.
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"main", "main ", false},
      {"", "", true},
      {"", "a", false},
      // Stars.
      {"*", "", true},
      {"*", "any/thing at all", true},
      {"**", "", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"*a", "aaa", true},
      {"a*", "a", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXcYb", false},
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "example.com", false},
      // Question marks take one character, UTF-8 sequences whole.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"*?", "", false},
      {"*?", "a", true},
      {"?", "\xC3\xA9", true},  // é
      {"??", "\xC3\xA9", false},
      {"?", "\xFF", true},  // a lone byte is one character
      {"a?c",
       "a\xE2\x82\xAC"
       "c",
       true},  // €
      // Classes.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[\\]]", "]", true},
      {"[z-a]", "m", false},
      {"[\xCE\xB1-\xCF\x89]", "\xCE\xB2", true},  // α-ω holds β
      {"[\xCE\xB1-\xCF\x89]", "b", false},
      {"main[0-9]", "main7", true},
      {"main[0-9]", "main", false},
      // An unclosed class is a literal '['.
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      // Escapes.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"\\[a]", "[a]", true},
      {"a\\", "a\\", true},
      // Case matters.
      {"[a-z]*", "Main", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

TEST(GlobMatch, ManyStarsAgainstLongTextStayTractable) {
  // Exponential backtracking would not finish on these.
  const std::string text(20000, 'a');
  // Ten stars and no b for the pattern to end on: a matcher that tried each way of sharing 20000
  // letters among the stars would have to exhaust them all before it could answer false.
  EXPECT_FALSE(shell::glob_match("a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(shell::glob_match("a*a*a*a*a*a*a*a*a*a*a", text));
  EXPECT_FALSE(shell::glob_match("*a*a*a*a*a*a*a*a*[!a]", text));
}

// Leaves the web-view list empty, so such a grant matches by window label alone. An empty list
// matches nothing rather than everything, as the refused panel.read row shows for the opposite
// case.
shell::Grant local_window(std::vector<std::string> windows) {
  return {
      .windows = std::move(windows), .webviews = {}, .content = shell::LocalContent{}, .scope = {}};
}

shell::Grant remote_window(std::vector<std::string> windows, std::string url_pattern) {
  return {.windows = std::move(windows),
          .webviews = {},
          .content = shell::RemoteContent{std::move(url_pattern)},
          .scope = {}};
}

shell::PermissionTable sample_table() {
  shell::PermissionTable t;
  t.allowed["window.is_visible"] = {local_window({"main"})};
  t.allowed["panel.read"] = {
      {.windows = {}, .webviews = {"panel-*"}, .content = shell::LocalContent{}, .scope = {}}};
  t.allowed["net.fetch"] = {remote_window({"main"}, "https://*.example.com/*")};
  t.allowed["any.local"] = {local_window({"*"})};
  // The allowed star covers the window secret too, so this denied grant is what refuses a local
  // call from it.
  t.denied["any.local"] = {local_window({"secret"})};
  t.allowed["mixed"] = {local_window({"main"}), remote_window({"main"}, "https://ok.test/*")};
  t.denied["mixed"] = {remote_window({"*"}, "https://ok.test/private*")};
  return t;
}

struct PermitCase {
  std::string command;
  std::string window;
  std::string webview;
  // Selects which kind of grant can apply. A local caller's address is not held against remote
  // patterns, so the last row is allowed although its URL fits the denied one.
  bool local;
  std::string url;
  bool allowed;
};

TEST(Permits, Table) {
  const shell::PermissionTable table = sample_table();
  const std::string app = "app://localhost/index.html";
  const PermitCase cases[] = {
      {"window.is_visible", "main", "main", true, app, true},
      {"window.is_visible", "main2", "main2", true, app, false},
      {"window.is_visible", "mainwindow", "main", true, app, false},
      {"window.is_visible", "other", "main", true, app, false},  // web-view label is not a window
      {"window.is_visible", "main", "main", false, "https://a.example.com/", false},
      {"window.hide", "main", "main", true, app, false},  // no entry at all
      {"WINDOW.IS_VISIBLE", "main", "main", true, app, false},
      // Web-view patterns stand beside window patterns.
      {"panel.read", "anything", "panel-left", true, app, true},
      {"panel.read", "panel-left", "side", true, app, false},
      // Remote entries need a remote caller whose address matches.
      {"net.fetch", "main", "main", false, "https://www.example.com/page", true},
      {"net.fetch", "main", "main", false, "https://example.org/page", false},
      {"net.fetch", "other", "other", false, "https://www.example.com/page", false},
      {"net.fetch", "main", "main", true, "https://www.example.com/page", false},
      // A matching denied entry wins over any allowed one.
      {"any.local", "main", "main", true, app, true},
      {"any.local", "secret", "secret", true, app, false},
      {"any.local", "secret", "secret", false, app, false},
      {"mixed", "main", "main", true, app, true},
      {"mixed", "main", "main", false, "https://ok.test/public", true},
      {"mixed", "main", "main", false, "https://ok.test/private/x", false},
      // Denied remote entries do not touch local callers.
      {"mixed", "main", "main", true, "https://ok.test/private/x", true},
  };
  for (const PermitCase& c : cases) {
    // The members are filled by position, and the address comes before the local flag here, the
    // reverse of PermitCase. Window and web view are both strings, so swapping them would still
    // compile.
    const shell::Caller caller{c.window, c.webview, c.url, c.local};
    EXPECT_EQ(shell::permits(table, c.command, caller), c.allowed)
        << c.command << " from window " << c.window << " web view " << c.webview
        << (c.local ? " local " : " remote ") << c.url;
  }
}

TEST(Permits, EmptyTableRefusesEverything) {
  const shell::Caller caller{"main", "main", "app://localhost/", true};
  // The braces make a table with no entries: a command that is not listed is refused, even for a
  // local caller.
  EXPECT_FALSE(shell::permits({}, "window.is_visible", caller));
  EXPECT_FALSE(shell::permits({}, "daemon_status", caller));
}

}  // namespace
