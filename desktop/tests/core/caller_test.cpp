// Who is calling and whether the caller is the application's own content:
// the rule for local addresses, and the decision the bridge makes from
// the engine's facts.
#include <gtest/gtest.h>

#include "app/runtime.hpp"
#include "headless_fixture.hpp"
#include "net/origin.hpp"

namespace {

using namespace core_tests;

// The whole origin has to match, not a prefix or a substring: 'localhost.example' and 'localhos'
// both fail, and a local address inside another one's query string does not count. A colon after
// the host is enough to refuse, even with no digits behind it, and so is user information. What
// follows the host may be missing without changing the answer.
TEST(LocalOrigin, OnlyTheExactSchemeAndHostWithoutPortOrUserInfo) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/index.html?x=1#top", true},
      {"app://localhost?q", true},
      {"app://localhost/%zz/%E0%A4", true},  // the path's escapes are not the origin's
      {"APP://LOCALHOST/", true},            // scheme and host compare without letter case
      {"App://LocalHost/x", true},
      {"app://localhost:8080/", false},
      {"app://localhost:/", false},
      {"app://user@localhost/", false},
      {"app://user:pw@localhost/", false},
      {"app://localhost.example/", false},
      {"app://localhos/", false},
      {"app://127.0.0.1/", false},
      {"app://evil/?app://localhost/", false},
      {"app:localhost/", false},
      {"app:///localhost/", false},
      {"apps://localhost/", false},
      {"http://localhost/", false},
      {"https://app.localhost/", false},
      {"", false},
      {"localhost", false},
  };
  // The address is printed with a failure because the rows share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(shell::is_local_url(c.url), c.local) << c.url;
}

TEST(CallerIdentity, LocalOnlyWhenTheViewTheScriptAndItsOriginAgree) {
  struct Case {
    const char* what;
    shell::MessageFacts facts;
    bool local;
    const char* url;
  } cases[] = {
      {"the application's page",
       {"main", "app://localhost/", "app://localhost", "app://localhost/"},
       true,
       "app://localhost/"},
      {"a remote page",
       {"main", "https://example.com/", "https://example.com", "https://example.com/"},
       false,
       "https://example.com/"},
      // The web view already shows the next document while the old one calls.
      {"a local document on its way out",
       {"main", "https://example.com/", "app://localhost", "app://localhost/"},
       false,
       "app://localhost/"},
      {"a remote document on its way out",
       {"main", "app://localhost/", "https://example.com", "https://example.com/"},
       false,
       "https://example.com/"},
      {"a port",
       {"main", "app://localhost:8080/", "app://localhost:8080", "app://localhost:8080/"},
       false,
       "app://localhost:8080/"},
      {"user info",
       {"main", "app://u@localhost/", "app://localhost", "app://u@localhost/"},
       false,
       "app://u@localhost/"},
      {"another host",
       {"main", "app://other/", "app://other", "app://other/"},
       false,
       "app://other/"},
      {"an origin that is not the application's",
       {"main", "app://localhost/", "app://localhost:1", "app://localhost/"},
       false,
       "app://localhost/"},
      {"upper case, as the engine would never show it",
       {"main", "APP://LOCALHOST/", "app://localhost", "APP://LOCALHOST/"},
       true,
       "APP://LOCALHOST/"},
      {"no window",
       {std::nullopt, "app://localhost/", "app://localhost", "app://localhost/"},
       false,
       "app://localhost/"},
      {"no address from the script",
       {"main", "app://localhost/", "app://localhost", ""},
       false,
       "app://localhost/"},
  };
  for (const auto& c : cases) {
    const shell::Caller caller = shell::caller_from(c.facts);
    EXPECT_EQ(caller.local, c.local) << c.what;
    EXPECT_EQ(caller.url, c.url) << c.what;
    // A missing window becomes an empty label, so the 'no window' row expects an empty string
    // here.
    EXPECT_EQ(caller.window, c.facts.window.value_or("")) << c.what;
    // The facts carry a single label, which serves for both the window and its web view.
    EXPECT_EQ(caller.webview, caller.window) << c.what;
  }
}

class Bridge : public Headless {};

TEST_F(Bridge, TheCallerIsTheWindowTheMessageCameThrough) {
  // With only one window, a bridge that ignored the sender would still give the right title.
  auto other = app->create_window(window_settings("other", false));
  ASSERT_TRUE(other);
  // Both windows ask for their own title; neither can pass for the other.
  EXPECT_EQ(ok("window.title", json::object(), "main"), "Title of main");
  EXPECT_EQ(ok("window.title", json::object(), "other"), "Title of other");
}

TEST_F(Bridge, RemoteAndOutgoingDocumentsAreRefusedWithTheTableText) {
  EXPECT_EQ(error("window.title", json::object(), "main", "https://example.com/"),
            "Command window.title not allowed by ACL");
  // From here on the view shows a remote address, so the next refusal comes from view and script
  // disagreeing, not from the script's address, which is still the application's.
  app->navigate("main", "https://example.com/");
  // The local document that is leaving still calls, with its own address.
  EXPECT_EQ(error("window.title", json::object(), "main", "app://localhost/"),
            "Command window.title not allowed by ACL");
}

// The number comes back only when the call could be read as a whole. The third row holds id 7 but
// a numeric command name, so its answer has a null id; the fourth is well formed and fails only at
// the lookup, so its answer carries 7.
TEST_F(Bridge, CallsThatCannotBeReadAreAnsweredUnderTheirNumber) {
  shell::MessageFacts facts{"main", "app://localhost/", "app://localhost", "app://localhost/"};
  struct Case {
    std::optional<std::string> text;
    json id;
    std::string error;
  } cases[] = {
      {std::nullopt, nullptr, "invalid call"},
      {"not json", nullptr, "invalid call: the call is not valid JSON in UTF-8"},
      {R"({"id":7,"name":3})", nullptr, "invalid call: the command name must be a string"},
      {R"({"id":7,"name":"nope.nothing"})", 7, "Command nope.nothing not found"},
  };
  for (const auto& c : cases) {
    const json r = json::parse(app->send(c.text, facts));
    EXPECT_EQ(r["id"], c.id) << r;
    EXPECT_EQ(r["ok"], false) << r;
    EXPECT_EQ(r["error"], c.error) << r;
  }
  // A window that is gone answers too.
  facts.window = "gone";
  // This call is well formed, so id 3 is kept although no window is labelled 'gone'. Comparing the
  // whole object also fails on any extra field in the answer.
  const json r = json::parse(app->send(R"({"id":3,"name":"window.title"})", facts));
  EXPECT_EQ(r, (json{{"id", 3}, {"ok", false}, {"error", "invalid call: no window"}}));
}

}  // namespace
