#include "dev/dev_server.hpp"

#include <string>

#include <gtest/gtest.h>

#include "packaged_config.hpp"

namespace {

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is recorded here
// and empty settings are returned.
shell::BuildSettings packaged_build() {
  auto c = mirovane::config::app_config();
  EXPECT_TRUE(c.has_value());
  return c ? c->build : shell::BuildSettings{};
}

TEST(DevServer, OnlyTheDevelopmentOriginItselfCounts) {
  const shell::BuildSettings build = packaged_build();
  // Stops the test before the address is dereferenced below.
  ASSERT_TRUE(build.dev_url);
  EXPECT_EQ(shell::origin_of(*build.dev_url), "http://127.0.0.1:1420");

  struct Case {
    const char* url;
    bool under;
  };
  // Scheme, host and port must all agree, and only the scheme's case is shown to be free. A
  // missing port means 80 for http, hence not 1420. User information before the host is refused
  // even when the rest matches.
  const Case cases[] = {
      {"http://127.0.0.1:1420/", true},
      {"http://127.0.0.1:1420/src/main.tsx?t=1#x", true},
      {"HTTP://127.0.0.1:1420/index.html", true},
      {"http://127.0.0.1:1421/", false},
      {"http://127.0.0.1/", false},
      // Names and the other loopback addresses can reach another listener
      // on the same port (another user's, on ::1): never the server's page.
      {"http://localhost:1420/", false},
      {"http://[::1]:1420/", false},
      {"http://[::ffff:127.0.0.1]:1420/", false},
      {"http://127.0.0.2:1420/", false},
      {"http://0.0.0.0:1420/", false},
      {"https://127.0.0.1:1420/", false},
      {"ws://127.0.0.1:1420/", false},
      {"http://user@127.0.0.1:1420/", false},
      {"http://127.0.0.1.evil.example:1420/", false},
      {"http://evil.example/?http://127.0.0.1:1420/", false},
      {"app://localhost/", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::under_dev_origin(c.url, *build.dev_url), c.under) << c.url;
  }
}

TEST(DevServer, LocalContentOnlyInADevelopmentBuildAndOnlyWhenAllThreeAgree) {
  const shell::BuildSettings build = packaged_build();
  const std::string page = "http://127.0.0.1:1420/";
  const std::string origin = "http://127.0.0.1:1420";
  EXPECT_TRUE(shell::dev_server_content(page, page, origin, build, true));
  // Any other build never counts the development server as its own.
  EXPECT_FALSE(shell::dev_server_content(page, page, origin, build, false));

  struct Case {
    std::string view, href, origin;
  };
  // The first four rows spoil one value each. The localhost and app rows agree among themselves
  // but not with the configured address, so agreement alone is not enough.
  const Case refused[] = {
      {"http://127.0.0.1:9/", page, origin},   // the web view shows another page
      {page, "http://127.0.0.1:9/", origin},   // the calling document is another one
      {page, page, "http://127.0.0.1:9"},      // its origin is another one
      {page, page, "http://127.0.0.1:1420/"},  // an origin is never a path
      {"http://localhost:1420/", "http://localhost:1420/", "http://localhost:1420"},
      {page, page, ""},
      {"app://localhost/", "app://localhost/", "app://localhost"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(shell::dev_server_content(c.view, c.href, c.origin, build, true))
        << c.view << " | " << c.href << " | " << c.origin;
  }

  // The three values still agree, but without a configured address there is nothing for them to
  // match.
  shell::BuildSettings no_address = build;
  no_address.dev_url.reset();
  EXPECT_FALSE(shell::dev_server_content(page, page, origin, no_address, true));
}

TEST(DevServer, WindowsOpenTheServerOnlyInADevelopmentBuild) {
  const shell::BuildSettings build = packaged_build();
  const std::string app = "app://localhost/";
  // The entry page index.html becomes the bare root, while other pages keep their file name.
  EXPECT_EQ(shell::start_address(shell::AppPath{"index.html"}, build, app, true),
            "http://127.0.0.1:1420/");
  EXPECT_EQ(shell::start_address(shell::AppPath{"settings.html"}, build, app, true),
            "http://127.0.0.1:1420/settings.html");
  EXPECT_EQ(shell::start_address(shell::AppPath{"index.html"}, build, app, false), app);
  EXPECT_EQ(shell::start_address(shell::AppPath{"settings.html"}, build, app, false),
            "app://localhost/settings.html");

  // An absolute start address is where the window goes, in any build.
  auto url = shell::parse_url("https://example.org/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(shell::start_address(*url, build, app, true), "https://example.org/x");

  shell::BuildSettings no_address = build;
  no_address.dev_url.reset();
  // Even with the development flag on, a missing server address falls back to the application's
  // own pages.
  EXPECT_EQ(shell::start_address(shell::AppPath{"index.html"}, no_address, app, true), app);
}

}  // namespace
