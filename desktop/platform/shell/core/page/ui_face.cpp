/*
 * Settles on one installed family by trying the fixed list from its top, so the order of
 * `installed` plays no part. The system's own face is a fallback, and nothing found is a normal
 * answer.
 */
#include "page/ui_face.hpp"

#include <algorithm>
#include <array>

namespace shell {

namespace {

// Korean faces that carry a Latin alphabet of the same design, best first.
constexpr std::array<std::string_view, 9> kKoreanFaces = {
    "Noto Sans CJK KR", "Source Han Sans KR", "Source Han Sans K", "Noto Sans KR",
    "NanumBarunGothic", "NanumGothic",        "Nanum Gothic",      "UnDotum",
    "Baekmuk Dotum",
};

// Folds ASCII letters only, whatever the locale; other bytes, such as those of a Hangul name, must
// match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool listed(const std::vector<std::string>& families, std::string_view name) {
  return std::ranges::any_of(families, [&](const std::string& f) { return same_family(f, name); });
}

}  // namespace

bool same_family(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string> choose_ui_family(const std::vector<std::string>& installed,
                                            std::optional<std::string_view> system_korean_sans) {
  for (std::string_view face : kKoreanFaces) {
    if (listed(installed, face)) return std::string(face);
  }
  if (system_korean_sans && listed(installed, *system_korean_sans)) {
    // The answer carries the system's spelling, which may differ in case from the one in
    // `installed`.
    return std::string(*system_korean_sans);
  }
  return std::nullopt;
}

}  // namespace shell
