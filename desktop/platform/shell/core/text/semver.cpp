/*
 * A version text is cut at its "+", "-" and "." marks into views, and each piece is then checked
 * before it is stored. parse_version does the cutting, parse_number takes the three numbers and
 * check_identifiers the two optional tails. The first failure ends the parse, and its message
 * quotes the whole input rather than the piece. Version::to_string puts the same marks back.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

// `what` and `text` serve only the error messages. "0" is accepted, "01" is not.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what,
                                   std::string_view text) {
  if (part.empty()) return fail("invalid version " + quoted(text) + ": empty " + std::string(what));
  for (char c : part) {
    if (!is_digit(c))
      return fail("invalid version " + quoted(text) + ": " + std::string(what) +
                  " is not a number");
  }
  if (part.size() > 1 && part[0] == '0')
    return fail("invalid version " + quoted(text) + ": " + std::string(what) +
                " has a leading zero");
  std::uint64_t value = 0;
  // The digits are checked by now, so a failure here means a value above 18446744073709551615, the
  // largest for 64 bits.
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size())
    return fail("invalid version " + quoted(text) + ": " + std::string(what) + " is too large");
  return value;
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros,
// build metadata identifiers may.
Result<> check_identifiers(std::string_view part, bool pre_release, std::string_view text) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  if (part.empty()) return fail("invalid version " + quoted(text) + ": empty " + what);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    // After a trailing dot, as in "rc.", start equals the size; substr then gives an empty
    // identifier, which is refused, rather than throwing.
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty())
      return fail("invalid version " + quoted(text) + ": empty " + what + " identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_ident_char(c))
        return fail("invalid version " + quoted(text) + ": invalid character in " + what);
      numeric = numeric && is_digit(c);
    }
    // Only an identifier made wholly of digits counts as a number: "01" is refused in a
    // pre-release, "01a" is not.
    if (pre_release && numeric && id.size() > 1 && id[0] == '0')
      return fail("invalid version " + quoted(text) + ": " + what + " number has a leading zero");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

}  // namespace

std::string Version::to_string() const {
  // std:: is needed, since the member's own name hides the library function.
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<Version> parse_version(std::string_view text) {
  std::string_view rest = text;
  std::string_view build_part, pre_part;
  // These flags tell "1.2.3-" from "1.2.3": the view is empty in both, but only the first must be
  // refused.
  bool has_build = false, has_pre = false;

  // "+" starts build metadata; "-" before it starts the pre-release part.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    // The build part comes off first because it may contain "-". In "1.0.0-rc.1+b-2" it is "b-2",
    // which leaves "1.0.0-rc.1" to be cut at its first dash. A second "+" stays in the build part
    // and fails the character check.
    build_part = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  if (auto dash = rest.find('-'); dash != rest.npos) {
    pre_part = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  std::string_view numbers[3];
  std::size_t count = 0, start = 0;
  while (true) {
    std::size_t dot = rest.find('.', start);
    if (count == 3) return fail("invalid version " + quoted(text) + ": expected MAJOR.MINOR.PATCH");
    numbers[count++] = rest.substr(start, dot == rest.npos ? rest.npos : dot - start);
    if (dot == rest.npos) break;
    start = dot + 1;
  }
  if (count != 3) return fail("invalid version " + quoted(text) + ": expected MAJOR.MINOR.PATCH");

  Version v;
  static constexpr std::string_view names[3] = {"major version", "minor version", "patch version"};
  // Same order as `names`, as one index serves both.
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(numbers[i], names[i], text);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  if (has_pre) {
    if (auto ok = check_identifiers(pre_part, true, text); !ok) return std::unexpected(ok.error());
    v.pre = std::string(pre_part);
  }
  if (has_build) {
    if (auto ok = check_identifiers(build_part, false, text); !ok)
      return std::unexpected(ok.error());
    v.build = std::string(build_part);
  }
  return v;
}

}  // namespace shell
