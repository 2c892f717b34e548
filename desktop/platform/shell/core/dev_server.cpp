/*
 * Recognises the development server's addresses through GLib's URI parser and chooses a window's
 * start address. An address that does not parse, has no host or carries user information is
 * refused before any comparison. The page check then asks this of both the view's and the
 * document's address, and of the origin as a string.
 */
#include "dev_server.hpp"

#include <glib.h>

#include <memory>

namespace shell {
namespace {

// Lets unique_ptr drop the GUri reference on each of the early returns.
struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The -1 for other schemes is also the mark for "no port given".
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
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
  // The view need not end in a zero byte, so it is copied into a string first; a failed parse
  // gives null.
  std::unique_ptr<GUri, UriUnref> uri(
      g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return false;
  // These strings belong to the GUri and are valid only while `uri` lives.
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!scheme || !host || g_uri_get_userinfo(uri.get())) return false;
  if (g_ascii_strcasecmp(scheme, dev_url.scheme.c_str()) != 0) return false;
  if (g_ascii_strcasecmp(host, dev_url.host.c_str()) != 0) return false;
  const int port = g_uri_get_port(uri.get());
  const int want = dev_url.port == -1 ? default_port(dev_url.scheme) : dev_url.port;
  return (port == -1 ? default_port(scheme) : port) == want;
}

bool dev_server_content(std::string_view view_uri, std::string_view href, std::string_view origin,
                        const BuildSettings& build, bool development) {
  if (!development || !build.dev_url) return false;
  const Url& dev = *build.dev_url;
  return under_dev_origin(view_uri, dev) && under_dev_origin(href, dev) && origin == origin_of(dev);
}

std::string start_address(const StartAddress& start, const BuildSettings& build,
                          std::string_view app_origin, bool development) {
  // Only the application's own paths move to the server; other start addresses resolve with the
  // unchanged settings.
  if (development && build.dev_url && std::holds_alternative<AppPath>(start)) {
    BuildSettings from_server = build;
    from_server.dist = build.dev_url;
    return resolve_start_address(start, from_server, app_origin);
  }
  return resolve_start_address(start, build, app_origin);
}

}  // namespace shell
