#include "shell/url.hpp"

#include <algorithm>
#include <cstdint>

#include "net/url_parts.hpp"
#include "shell/text.hpp"

namespace shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_value(c) >= 0; }
bool unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr const char* kBadEscape = "Invalid %-encoding in URI";

// Resolves the escapes of `s`: every one (`all`), or only those of
// unreserved characters, keeping the others and escaping raw bytes outside
// ASCII. Nothing when a "%" starts no escape.
std::optional<std::string> unescape(std::string_view s, bool all) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      const auto byte = static_cast<unsigned char>(s[i]);
      if (all || byte < 0x80) {
        out += s[i];
      } else {
        // A byte outside ASCII is escaped where escapes are kept.
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
      }
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    if (!is_hex(s[i + 1]) || !is_hex(s[i + 2])) return std::nullopt;
    const char c = char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
    if (all || unreserved(c)) {
      out += c;
      i += 2;
    } else {
      // Kept, with its hex digits in upper case.
      const auto upper = [](char h) { return h >= 'a' && h <= 'f' ? char(h - 32) : h; };
      out += {'%', upper(s[i + 1]), upper(s[i + 2])};
      i += 2;
    }
  }
  return out;
}

// Well-formed UTF-8 with no NUL.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Step step = decode_utf8(s, i);
    if (!step.valid || step.value == 0) return false;
    i += step.size;
  }
  return true;
}

bool ascii_only(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// N.N.N.N from `p`, each N at most 255 and with no leading zero, up to the
// end of `s`.
bool ipv4_from(std::string_view s, std::size_t p) {
  for (int segment = 0; segment < 4; ++segment) {
    if (segment != 0) {
      if (p >= s.size() || s[p] != '.') return false;
      ++p;
    }
    std::size_t end = p;
    int octet = 0;
    if (p < s.size() && s[p] == '0') {
      end = p + 1;
    } else {
      while (end < s.size() && is_digit(s[end])) {
        octet = octet * 10 + (s[end] - '0');
        ++end;
        if (octet > 255) break;
      }
    }
    if (end == p || end > p + 3 || octet > 255) return false;
    p = end;
  }
  return p == s.size();
}

std::string quoted(std::string_view s) { return "\u2018" + std::string(s) + "\u2019"; }

Result<std::string> parse_host(std::string_view raw) {
  const auto bad_ipv6 = [&] { return fail("Invalid IPv6 address " + quoted(raw) + " in URI"); };
  if (!raw.empty() && raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 2) return bad_ipv6();
    std::string_view inner = raw.substr(1, raw.size() - 2);
    const std::size_t pct = inner.find('%');
    const std::string_view address = inner.substr(0, pct);
    if (!is_ip_address(address) || address.find(':') == address.npos) return bad_ipv6();
    if (pct == inner.npos) return std::string(address);
    // A zone, written "%25" and then its name, which is decoded.
    const std::string_view zone = inner.substr(pct + 1);
    if (zone.size() < 3 || !zone.starts_with("25")) return bad_ipv6();
    auto name = unescape(zone.substr(2), true);
    if (!name) return bad_ipv6();
    // What follows a decoded NUL is lost, as in a C string.
    name->resize(std::min(name->size(), name->find('\0')));
    return std::string(address) + "%" + *name;
  }
  if (!raw.empty() && is_digit(raw.front()) && is_ip_address(raw)) return std::string(raw);
  auto host = unescape(raw, true);
  if (!host) return fail(kBadEscape);
  if (!valid_utf8(*host)) return fail("Non-UTF-8 characters in URI");
  // An IP address may not be %-encoded.
  if (is_ip_address(*host)) return fail("Illegal encoded IP address " + quoted(raw) + " in URI");
  if (!ascii_only(*host)) {
    return fail("the host " + quoted(raw) +
                " is not ASCII: write an internationalised name in its \"xn--\" form");
  }
  return *host;
}

Result<int> parse_port(std::string_view raw) {
  if (raw.empty() || !is_digit(raw.front())) {
    return fail("Could not parse port " + quoted(raw) + " in URI");
  }
  unsigned long value = 0;
  for (char c : raw) {
    if (!is_digit(c)) return fail("Could not parse port " + quoted(raw) + " in URI");
    if (value <= 65535) value = value * 10 + unsigned(c - '0');
  }
  if (value > 65535) return fail("Port " + quoted(raw) + " in URI is out of range");
  return int(value);
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t last = out.rfind('/');
      out.resize(last == out.npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == in.npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

std::string describe(std::string_view text) {
  return "invalid URL \"" + std::string(text) + "\": ";
}

bool has_space_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

Result<Url> parse_once(std::string_view text);

}  // namespace

bool is_ip_address(std::string_view s) {
  if (s.find(':') == s.npos) return ipv4_from(s, 0);
  // Eight groups of one to four hex digits, "::" once for a run of zero
  // groups, the last two groups perhaps as an IPv4 address; a zone after
  // "%" once all eight groups are there, or after a "::" and a group.
  std::size_t p = 0;
  int groups = 0;
  bool skipped = false;
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  while (p < s.size() && s[p] != '%' && groups < 8) {
    if (p != 0 || (at(0) == ':' && at(1) == ':')) {
      if (at(p) != ':') return false;
      ++p;
    }
    if (at(p) == ':' && !skipped) {
      skipped = true;
      ++groups;
      if (p + 1 == s.size()) ++p;  // ends with "::"
      continue;
    }
    std::size_t end = p;
    while (end < s.size() && is_hex(s[end])) ++end;
    if (end == p || end > p + 4) return false;
    if (at(end) == '.') {
      if ((groups == 6 && !skipped) || (groups <= 6 && skipped)) return ipv4_from(s, p);
      return false;
    }
    ++groups;
    p = end;
  }
  const bool rest = p == s.size() || (at(p) == '%' && p + 1 < s.size());
  return rest && (groups == 8 || skipped);
}

Result<UrlParts> split_url(std::string_view text) {
  UrlParts parts;
  std::size_t p = 0;
  while (p < text.size() && (is_alpha(text[p]) || (p > 0 && (is_digit(text[p]) || text[p] == '.' ||
                                                             text[p] == '+' || text[p] == '-')))) {
    ++p;
  }
  if (p == 0 || p >= text.size() || text[p] != ':') return fail("the URL has no scheme");
  parts.scheme = ascii_lower(text.substr(0, p));
  std::string_view rest = text.substr(p + 1);

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t path_start = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, path_start);
    rest.remove_prefix(path_start);
    if (const std::size_t at = authority.find('@'); at != authority.npos) {
      auto userinfo = unescape(authority.substr(0, at), false);
      if (!userinfo) return fail(kBadEscape);
      parts.userinfo = std::move(*userinfo);
      authority.remove_prefix(at + 1);
    }
    // A bracketed host's port comes right after the bracket.
    std::size_t colon = authority.npos;
    if (authority.starts_with("[")) {
      const std::size_t bracket = authority.find(']');
      if (bracket != authority.npos && bracket + 1 < authority.size() &&
          authority[bracket + 1] == ':') {
        colon = bracket + 1;
      }
    } else {
      colon = authority.find(':');
    }
    auto host = parse_host(authority.substr(0, colon));
    if (!host) return std::unexpected(host.error());
    parts.host = std::move(*host);
    // An empty port is no port.
    if (colon != authority.npos && colon + 1 < authority.size()) {
      auto port = parse_port(authority.substr(colon + 1));
      if (!port) return std::unexpected(port.error());
      parts.port = *port;
    }
  }

  std::string_view path = rest;
  std::optional<std::string_view> query, fragment;
  if (const std::size_t hash = path.find('#'); hash != path.npos) {
    fragment = path.substr(hash + 1);
    path = path.substr(0, hash);
  }
  if (const std::size_t question = path.find('?'); question != path.npos) {
    query = path.substr(question + 1);
    path = path.substr(0, question);
  }
  for (auto [from, to] : {std::pair{fragment, &parts.fragment}, std::pair{query, &parts.query}}) {
    if (!from) continue;
    auto normalised = unescape(*from, false);
    if (!normalised) return fail(kBadEscape);
    *to = std::move(*normalised);
  }
  auto normalised = unescape(path, false);
  if (!normalised) return fail(kBadEscape);
  parts.path = std::move(*normalised);
  return parts;
}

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
  // In a configured address these are a mistake, not something to encode.
  if (has_space_or_control(text)) {
    return fail(describe(text) + "contains whitespace or a control character");
  }
  auto parts = split_url(text);
  if (!parts) {
    if (parts.error().message == "the URL has no scheme") {
      return fail(describe(text) + "not an absolute URL (no scheme)");
    }
    return fail(describe(text) + parts.error().message);
  }

  Url url;
  url.scheme = parts->scheme;
  url.host = parts->host.value_or("");
  url.port = parts->port;
  // A web address's empty path is its root, before dot segments go and
  // again when written.
  const bool web = web_scheme(url.scheme);
  url.path = remove_dot_segments(parts->path.empty() && web ? "/" : parts->path);
  // Without a host, a path starting with "//" would read back as one.
  if (!parts->host && url.path.starts_with("//")) {
    return fail(describe(text) + "its path starts with \"//\" but it has no host");
  }

  // The normalised text: the scheme's default port left out, the host as
  // decoded, bracketed when it is an IPv6 address.
  std::string& out = url.text;
  out = url.scheme + ":";
  if (parts->host) {
    out += "//";
    if (parts->userinfo) out += *parts->userinfo + "@";
    const std::string& host = *parts->host;
    const bool bracket = host.find(':') != host.npos && is_ip_address(host);
    out += bracket ? "[" + host + "]" : host;
    if (url.port != -1 && url.port != default_port(url.scheme)) {
      out += ":" + std::to_string(url.port);
    }
  }
  out += url.path.empty() && web ? "/" : url.path;
  if (parts->query) out += "?" + *parts->query;
  if (parts->fragment) out += "#" + *parts->fragment;
  // The host comes back %-decoded, so the escapes can hide what the check
  // above refuses.
  if (has_space_or_control(out)) {
    return fail(describe(text) + "its host decodes to whitespace or a control character");
  }
  return url;
}

}  // namespace

}  // namespace shell
