#include "shell/acl.hpp"

#include <algorithm>
#include <cstdint>

#include "shell/text.hpp"

namespace shell {

namespace {

// One character of a pattern or text: a code point decoded from UTF-8, or
// a lone byte (kept apart from every code point) where the text is not
// UTF-8, so that "?" never splits a character and a stray byte still
// matches only itself.
struct Char {
  std::uint32_t value;
  std::size_t size;
};

constexpr std::uint32_t kRawByte = 0x110000;

Char next_char(std::string_view s, std::size_t at) {
  const Utf8Step step = decode_utf8(s, at);
  if (!step.valid) return {kRawByte + static_cast<unsigned char>(s[at]), 1};
  return {step.value, step.size};
}

// Matches the class that opens at pattern[at] == '['. Returns the size of
// the class text, or 0 when the '[' has no closing ']' (then it is a
// literal '['); `matched` tells whether `c` belongs to the class.
std::size_t match_class(std::string_view p, std::size_t at, std::uint32_t c, bool& matched) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < p.size() && p[i] == '!') {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < p.size()) {
    if (p[i] == ']' && !first) {
      matched = found != negate;
      return i + 1 - at;
    }
    first = false;
    if (p[i] == '\\' && i + 1 < p.size()) ++i;
    const Char lo = next_char(p, i);
    i += lo.size;
    std::uint32_t hi = lo.value;
    // "a-z" is a range; a '-' before the closing ']' is a literal '-'.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      std::size_t j = i + 1;
      if (p[j] == '\\' && j + 1 < p.size()) ++j;
      const Char end = next_char(p, j);
      hi = end.value;
      i = j + end.size;
    }
    if (lo.value <= c && c <= hi) found = true;
  }
  return 0;
}

// Whether the single-character element at pattern[at] (anything but '*')
// matches `c`; `size` receives the element's length in the pattern.
bool match_one(std::string_view p, std::size_t at, std::uint32_t c, std::size_t& size) {
  switch (p[at]) {
    case '?':
      size = 1;
      return true;
    case '[': {
      bool matched = false;
      if (const std::size_t n = match_class(p, at, c, matched); n != 0) {
        size = n;
        return matched;
      }
      size = 1;
      return c == '[';
    }
    case '\\':
      if (at + 1 < p.size()) {
        const Char e = next_char(p, at + 1);
        size = 1 + e.size;
        return c == e.value;
      }
      size = 1;
      return c == '\\';
    default: {
      const Char e = next_char(p, at);
      size = e.size;
      return c == e.value;
    }
  }
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, text); });
}

bool content_matches(const ContentKind& kind, const Caller& caller) {
  if (std::holds_alternative<LocalContent>(kind)) return caller.local;
  return !caller.local && glob_match(std::get<RemoteContent>(kind).url_pattern, caller.url);
}

bool grant_matches(const Grant& grant, const Caller& caller) {
  return content_matches(grant.content, caller) &&
         (any_matches(grant.webviews, caller.webview) || any_matches(grant.windows, caller.window));
}

bool some_grant_matches(const std::map<std::string, std::vector<Grant>>& map,
                        std::string_view command, const Caller& caller) {
  const auto it = map.find(std::string(command));
  if (it == map.end()) return false;
  return std::ranges::any_of(it->second, [&](const Grant& g) { return grant_matches(g, caller); });
}

}  // namespace

// Greedy matching that remembers only the most recent "*": when a later
// element fails, that star takes one more character and matching resumes
// after it. An earlier star never needs revisiting, because the later one
// can absorb whatever the earlier one would have, so the work is bounded
// by pattern length times text length.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = std::string_view::npos;  // pattern index after the star
  std::size_t star_t = 0;                       // text index the star reaches
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_p = p;
      star_t = t;
      continue;
    }
    const Char c = next_char(text, t);
    std::size_t size = 0;
    if (p < pattern.size() && match_one(pattern, p, c.value, size)) {
      p += size;
      t += c.size;
      continue;
    }
    if (star_p == std::string_view::npos) return false;
    star_t += next_char(text, star_t).size;
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool permits(const PermissionTable& table, std::string_view command, const Caller& caller) {
  if (some_grant_matches(table.denied, command, caller)) return false;
  return some_grant_matches(table.allowed, command, caller);
}

}  // namespace shell
