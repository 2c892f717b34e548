#pragma once
// Text helpers shared by the shell and its plug-ins: ASCII letter case, hex
// digits, the one UTF-8 decoder, with one policy for bytes that are not
// UTF-8, and the one markup escaper.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One step of decoding UTF-8 at `at` (which must lie inside `text`): the
// code point and its length in bytes, or, where the bytes are not UTF-8,
// valid == false and the length of the longest start of a sequence that
// could still have become one (at least 1). Overlong forms, surrogates and
// values past U+10FFFF are not UTF-8.
struct Utf8Step {
  std::uint32_t value;
  std::size_t size;
  bool valid;
};
Utf8Step decode_utf8(std::string_view text, std::size_t at);

// `text` with each invalid stretch (as decode_utf8 measures it) replaced
// by one U+FFFD, as web engines decode.
std::string utf8_lossy(std::string_view text);

// `text` safe inside HTML or XML markup, as text or a quoted attribute.
std::string markup_escape(std::string_view text);

}  // namespace shell
