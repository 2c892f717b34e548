/*
 * Decides whether an address belongs to the development server and where a window starts.
 * Addresses are compared by scheme, host and effective port, so a port left out equals the
 * scheme's default. The build kind comes in as a parameter, which lets both outcomes be exercised
 * in one executable.
 */
#include "dev/dev_server.hpp"

#include <algorithm>

#include "net/url_parts.hpp"

namespace shell {
namespace {

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

bool same_ascii_letters(std::string_view a, std::string_view b) {
  // Changes A to Z only, whatever the locale; other bytes must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

}  // namespace

bool development_build() {
#ifdef SHELL_DEV
  return true;
#else
  return false;
#endif
}

std::string origin_of(const Url& url) {
  std::string origin = url.scheme + "://" + url.host;
  if (url.port != -1 && url.port != default_port(url.scheme)) {
    origin += ":" + std::to_string(url.port);
  }
  return origin;
}

bool under_dev_origin(std::string_view url, const Url& dev_url) {
  // The engine's addresses are C strings.
  auto parts = split_url(url.substr(0, url.find('\0')));
  if (!parts || !parts->host || parts->userinfo) return false;
  if (!same_ascii_letters(parts->scheme, dev_url.scheme)) return false;
  if (!same_ascii_letters(*parts->host, dev_url.host)) return false;
  // With http, a missing port on one side and 80 on the other both come to 80 and match.
  const int want = dev_url.port == -1 ? default_port(dev_url.scheme) : dev_url.port;
  return (parts->port == -1 ? default_port(parts->scheme) : parts->port) == want;
}

bool dev_server_content(std::string_view view_uri, std::string_view href, std::string_view origin,
                        const BuildSettings& build, bool development) {
  if (!development || !build.dev_url) return false;
  const Url& dev = *build.dev_url;
  // The origin must equal the built string exactly, letter case included.
  return under_dev_origin(view_uri, dev) && under_dev_origin(href, dev) && origin == origin_of(dev);
}

std::string start_address(const StartAddress& start, const BuildSettings& build,
                          std::string_view app_origin, bool development) {
  if (development && build.dev_url && std::holds_alternative<AppPath>(start)) {
    // Works on a copy, since the caller's settings must keep their own dist.
    BuildSettings from_server = build;
    from_server.dist = build.dev_url;
    return resolve_start_address(start, from_server, app_origin);
  }
  return resolve_start_address(start, build, app_origin);
}

}  // namespace shell
