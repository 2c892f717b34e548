/*
 * Compares text byte by byte, folding only A-Z, so bytes outside ASCII must match exactly.
 */
#pragma once
#include <algorithm>
#include <string_view>

namespace hotkey {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The size check comes first: std::equal would read past the end of a shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace hotkey
