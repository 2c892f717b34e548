// What the application scheme answers: only its own addresses, the key
// rule for the path, and the page's headers.
#include <gtest/gtest.h>

#include "assets/scheme_policy.hpp"
#include "headless.hpp"

namespace {

shell::Context context_with_policy() {
  shell::Context c;
  c.config.app.content_security_policy = "default-src 'self'";
  c.config.app.extra_headers = {{"X-Test", "1"}};
  // Held under its own type until the hashes are set, since the pointer is moved into the context
  // afterwards.
  auto assets = std::make_unique<shell::testing::MemoryAssets>(
      std::map<std::string, std::string>{{"/index.html", "<p>entry</p>"}, {"/app.js", "1;"}});
  assets->hashes = {{shell::CspKind::Script, "'sha256-AAA'"},
                    {shell::CspKind::Style, "'sha256-BBB'"}};
  c.assets = std::move(assets);
  return c;
}

TEST(Scheme, ServesOnlyTheApplicationsOwnAddresses) {
  const shell::Context c = context_with_policy();
  auto has = [&](std::string_view k) { return c.assets->get(k).has_value(); };
  // The file asked for exists, so each refusal is due to the address: a port, a user name, another
  // host or another scheme.
  for (const char* url : {"app://localhost:8080/app.js", "app://user@localhost/app.js",
                          "app://other/app.js", "https://localhost/app.js"}) {
    const auto a = shell::answer_scheme_request(c, url, has);
    EXPECT_FALSE(a.found) << url;
    EXPECT_EQ(a.message, std::string("not an address of this application: ") + url);
  }
  struct Case {
    const char* url;
    const char* type;
    const char* body;
  } cases[] = {
      {"app://localhost/app.js", "text/javascript", "1;"},
      {"app://localhost/app.js?v=2#x", "text/javascript", "1;"},
      {"app://localhost", "text/html", "<p>entry</p>"},
      {"app://localhost/missing/route", "text/html", "<p>entry</p>"},  // the entry page answers
      {"app://localhost/%zz", "text/html", "<p>entry</p>"},
  };
  for (const auto& k : cases) {
    const auto a = shell::answer_scheme_request(c, k.url, has);
    ASSERT_TRUE(a.found) << k.url << ": " << a.message;
    EXPECT_EQ(a.content_type, k.type) << k.url;
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), k.body) << k.url;
  }
}

TEST(Scheme, PagesCarryThePolicyWithTheirHashesAndOtherFilesDoNot) {
  const shell::Context c = context_with_policy();
  auto has = [&](std::string_view k) { return c.assets->get(k).has_value(); };
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The comparison covers the order of the headers too. A script-src or style-src directive
  // replaces default-src for its kind, so each must repeat 'self' beside its hash or the page's
  // own files would be blocked.
  EXPECT_EQ(
      shell::answer_scheme_request(c, "app://localhost/", has).headers,
      (Headers{
          {"Content-Type", "text/html"},
          {"X-Test", "1"},
          {"Content-Security-Policy",
           "default-src 'self'; script-src 'self' 'sha256-AAA'; style-src 'self' 'sha256-BBB'"}}));
  // A script gets the extra header but no policy.
  EXPECT_EQ(shell::answer_scheme_request(c, "app://localhost/app.js", has).headers,
            (Headers{{"Content-Type", "text/javascript"}, {"X-Test", "1"}}));
}

}  // namespace
