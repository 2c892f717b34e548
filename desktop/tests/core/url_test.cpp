#include "shell/url.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Url, ParsesAbsoluteUrls) {
  struct Case {
    std::string text;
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

TEST(Url, NormalisesAsWritten) {
  struct Case {
    std::string text, normalised, path;
  };
  const Case cases[] = {
      // Escapes of unreserved characters are decoded, the others kept in
      // upper case; bytes outside ASCII are escaped.
      {"x:/%41%2f%7e?%62%3d#%63%2F", "x:/A%2F~?b%3D#c%2F", "/A%2F~"},
      {"x:/\xC3\xA9", "x:/%C3%A9", "/%C3%A9"},
      // Dot segments go, also those written as escapes.
      {"x:a/./b/../c", "x:a/c", "a/c"},
      {"http://h/a/%2E%2E/b", "http://h/b", "/b"},
      {"x://h/a/b/..", "x://h/a/", "/a/"},
      // The scheme's default port is left out of the text.
      {"http://h:80/", "http://h/", "/"},
      {"wss://h:443", "wss://h/", "/"},
      {"ftp://h:021", "ftp://h", ""},
      {"x://h:/", "x://h/", "/"},
      // The host as decoded, bracketed when it is an IPv6 address.
      {"x://H%41/", "x://HA/", "/"},
      {"x://[0::1]:8/", "x://[0::1]:8/", "/"},
      {"x://u%41:p@h", "x://uA:p@h", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = shell::parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->text, c.normalised);
    EXPECT_EQ(url->path, c.path);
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
      {"http://host:65536/", "65536"},  // one past the last port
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
      {"http://[::1/", "IPv6"},
      {"http://[1::2%eth0]/", "IPv6"},
      {"http://%31.2.3.4/", "encoded IP address"},
      {"http://%FF/", "Non-UTF-8"},
      {"http://h/%4", "%-encoding"},
      // Internationalised names are taken in their ASCII form only.
      {"http://%C3%A9/", "not ASCII"},
      {"http://\xC3\xA9.example/", "not ASCII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = shell::parse_url(c.text);
    ASSERT_FALSE(url.has_value()) << url->text;
    const std::string& message = url.error().message;
    EXPECT_NE(message.find("invalid URL \"" + c.text + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

}  // namespace
