#include "shell/url.hpp"

#include <glib.h>

#include <memory>

namespace shell {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

std::string describe(std::string_view text) {
  return "invalid URL \"" + std::string(text) + "\": ";
}

bool has_space_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to ":".
bool has_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == 0 || colon == text.npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

Result<Url> parse_once(std::string_view text);

}  // namespace

Result<Url> parse_url(std::string_view text) {
  auto url = parse_once(text);
  if (!url) return url;
  // The host comes back %-decoded, and a decoded ":" or "/" would make the
  // normalised text name another address, or none.
  auto again = parse_once(url->text);
  if (!again || again->text != url->text || again->scheme != url->scheme ||
      again->host != url->host || again->path != url->path) {
    return fail(describe(text) + "its host decodes to characters that change the address");
  }
  return url;
}

namespace {

Result<Url> parse_once(std::string_view text) {
  if (text.empty()) return fail("invalid URL \"\": empty text");
  // GUri would quietly percent-encode these; in a configured address they
  // are a mistake.
  if (has_space_or_control(text)) {
    return fail(describe(text) + "contains whitespace or a control character");
  }
  if (!has_scheme(text)) return fail(describe(text) + "not an absolute URL (no scheme)");

  const std::string owned(text);
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED);

  // The port exactly as written: GUri's normalised form reports the
  // scheme's default port when none is given.
  int port = -1;
  GError* raw_error = nullptr;
  if (!g_uri_split(owned.c_str(), flags, nullptr, nullptr, nullptr, &port, nullptr, nullptr,
                   nullptr, &raw_error)) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return fail(describe(text) + error->message);
  }

  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(
      owned.c_str(), static_cast<GUriFlags>(flags | G_URI_FLAGS_SCHEME_NORMALIZE), &raw_error));
  if (!uri) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return fail(describe(text) + error->message);
  }

  // GUri cannot write a path starting with "//" without a host (it would
  // read back as one) and gives no text for it.
  const std::string_view path = g_uri_get_path(uri.get());
  std::unique_ptr<char, GFree> normalised(
      !g_uri_get_host(uri.get()) && path.starts_with("//") ? nullptr : g_uri_to_string(uri.get()));
  if (!normalised) return fail(describe(text) + "its path starts with \"//\" but it has no host");
  // The host comes back %-decoded, so the escapes can hide what the check
  // above refuses.
  if (has_space_or_control(normalised.get())) {
    return fail(describe(text) + "its host decodes to whitespace or a control character");
  }
  Url url;
  url.text = normalised.get();
  url.scheme = g_uri_get_scheme(uri.get());
  if (const char* host = g_uri_get_host(uri.get())) url.host = host;
  url.port = port;
  url.path = g_uri_get_path(uri.get());
  return url;
}

}  // namespace

}  // namespace shell
