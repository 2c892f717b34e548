/*
 * Reads a colour text into components between 0 and 1, with the start of the text choosing between
 * hex digits, rgb(), rgba() and a name. The function parser shortens one string_view from the
 * front as its helpers consume it, so what remains is what is still unread, and leftovers refuse
 * the colour. Names are looked up in an embedded table that is parsed on first use.
 */
#include "text/colour.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "embedded_texts.hpp"

namespace shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void skip_spaces(std::string_view& s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" and 3, 6, 9 or 12 hex digits: one, two, three or four a component.
std::optional<Rgba> parse_hex(std::string_view digits) {
  if (digits.empty() || digits.size() % 3 != 0 || digits.size() > 12) return std::nullopt;
  const std::size_t each = digits.size() / 3;
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    unsigned value = 0;
    for (char c : digits.substr(i * each, each)) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + unsigned(d);
    }
    // Divides by the largest value that many digits can hold, so full strength is 1 at each
    // length: "f" is 15/15, "ff" is 255/255. "80" gives 128/255, about 0.502.
    parts[i] = double(value) / double((1u << (4 * each)) - 1);
  }
  return Rgba{parts[0], parts[1], parts[2], 1};
}

std::optional<double> number(std::string_view& s) {
  // from_chars takes no leading '+'.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || std::isnan(value) || std::isinf(value)) return std::nullopt;
  s.remove_prefix(std::size_t(end - s.data()));
  return value;
}

std::optional<double> component(std::string_view& s) {
  skip_spaces(s);
  auto value = number(s);
  if (!value) return std::nullopt;
  // A plain number is out of 255 and a percentage out of 100: "50%" gives 0.5, while "300" is
  // clamped to 1.
  double out = *value / 255;
  if (!s.empty() && s.front() == '%') {
    s.remove_prefix(1);
    out = *value / 100;
  }
  skip_spaces(s);
  return std::clamp(out, 0.0, 1.0);
}

// The part after "rgb" or "rgba".
std::optional<Rgba> parse_function(std::string_view s, bool alpha) {
  skip_spaces(s);
  if (s.empty() || s.front() != '(') return std::nullopt;
  s.remove_prefix(1);
  Rgba out;
  double* parts[3] = {&out.red, &out.green, &out.blue};
  for (int i = 0; i < 3; ++i) {
    auto c = component(s);
    if (!c) return std::nullopt;
    *parts[i] = *c;
    // Blue is followed by a comma only when an alpha must come, so rgb() with four values and
    // rgba() with three are both refused.
    if (i < 2 || alpha) {
      if (s.empty() || s.front() != ',') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (alpha) {
    skip_spaces(s);
    auto a = number(s);
    if (!a) return std::nullopt;
    out.alpha = std::clamp(*a, 0.0, 1.0);
    skip_spaces(s);
  }
  if (s.empty() || s.front() != ')') return std::nullopt;
  s.remove_prefix(1);
  skip_spaces(s);
  if (!s.empty()) return std::nullopt;
  return out;
}

const std::map<std::string, Rgba, std::less<>>& names() {
  static const auto table = [] {
    std::map<std::string, Rgba, std::less<>> out;
    std::string_view text = kColourNames;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == text.npos ? text.size() : end + 1);
      const auto space = line.find(' ');
      // The name ends at the first space and the rest must be bare hex digits, without "#". Lines
      // that do not fit are passed over.
      if (line.empty() || line.front() == '#' || space == line.npos) continue;
      if (auto colour = parse_hex(line.substr(space + 1))) {
        out.emplace(std::string(line.substr(0, space)), *colour);
      }
    }
    return out;
  }();
  return table;
}

}  // namespace

std::optional<Rgba> parse_colour(std::string_view text) {
  // Tested before "rgb", which is a prefix of it too.
  if (text.starts_with("rgba")) return parse_function(text.substr(4), true);
  if (text.starts_with("rgb")) return parse_function(text.substr(3), false);
  if (text.starts_with('#')) return parse_hex(text.substr(1));
  std::string name;
  for (char c : text) {
    // Spaces are dropped and letters lowered, so "Light Blue" is looked up as "lightblue".
    if (c == ' ') continue;
    name += char(std::tolower(static_cast<unsigned char>(c)));
  }
  const auto& table = names();
  if (auto it = table.find(name); it != table.end()) return it->second;
  return std::nullopt;
}

}  // namespace shell
