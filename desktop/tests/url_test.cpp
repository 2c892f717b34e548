/*
 * Checks shell::parse_url with tables of addresses. Accepted ones are compared whole with the
 * expected Url, so the normalised text and the parts taken from it are tested together. Refused
 * ones must return an error that quotes the input and names the cause.
 */
#include "shell/url.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Url, ParsesAbsoluteUrls) {
  struct Case {
    std::string text;
    // The fields are text, scheme, host, port and path. Port is -1 when the address names none,
    // even for https. The path drops query and fragment, which text keeps: "/a/b?q=1#f" gives
    // "/a/b". An IPv6 host loses its brackets in host but not in text.
    shell::Url expected;
  };
  const Case cases[] = {
      {"http://localhost:1420/", {"http://localhost:1420/", "http", "localhost", 1420, "/"}},
      // An empty path of a web address is its root.
      {"http://localhost:1420", {"http://localhost:1420/", "http", "localhost", 1420, "/"}},
      {"https://example.com/a/b?q=1#f",
       {"https://example.com/a/b?q=1#f", "https", "example.com", -1, "/a/b"}},
      {"HTTP://example.com:8080/x",
       {"http://example.com:8080/x", "http", "example.com", 8080, "/x"}},
      {"app://localhost/", {"app://localhost/", "app", "localhost", -1, "/"}},
      {"http://[::1]:4877/health", {"http://[::1]:4877/health", "http", "::1", 4877, "/health"}},
      {"file:///tmp/x", {"file:///tmp/x", "file", "", -1, "/tmp/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = shell::parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(*url, c.expected);
  }
}

TEST(Url, ExplicitDefaultPortIsKept) {
  auto url = shell::parse_url("http://example.com:80/");
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->port, 80);
}

TEST(Url, RejectsWithClearText) {
  struct Case {
    std::string text, says;
  };
  // Several cases would read differently once written back. "app:/a/..//b" folds to a path "//b",
  // which would make b a host; "a%2Fb" decodes to "a/b", which would end the host at a.
  const Case cases[] = {
      {"", "empty"},
      {"index.html", "not an absolute URL"},
      {"/index.html", "not an absolute URL"},
      {"//example.com/", "not an absolute URL"},
      {"1http://x/", "not an absolute URL"},
      {"http://exa mple.com/", "whitespace"},
      {" http://example.com/", "whitespace"},
      {"http://example.com/\n", "whitespace"},
      {"http://host:99999/", "99999"},
      {"http://host:abc/", "abc"},
      {"http://example.com/%zz", "%-encoding"},
      // No host, and the path normalises to start with "//".
      {"x:/.//", "no host"},
      {"app:/.//index.html", "no host"},
      {"app:/a/..//b", "no host"},
      // Escapes in the host that decode to what may not be written.
      {"pp://%1AP", "control character"},
      {"http://a%20b/", "control character"},
      {"http://a%7Fb/", "control character"},
      {"pp://%3AP", "change the address"},
      {"http://a%2Fb/c", "change the address"},
      {"http://a%40b:1/", "change the address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = shell::parse_url(c.text);
    // The streamed url->text is evaluated only if the assertion fails, which is when url holds a
    // value.
    ASSERT_FALSE(url.has_value()) << url->text;
    const std::string& message = url.error().message;
    // The input is quoted unescaped, so the empty text must give invalid URL "".
    EXPECT_NE(message.find("invalid URL \"" + c.text + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

}  // namespace
