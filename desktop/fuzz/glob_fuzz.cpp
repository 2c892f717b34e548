// The glob matcher of the permission table. Input: pattern, NUL, text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/acl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view text = cut == input.npos ? input : input.substr(cut + 1);

  const bool matched = shell::glob_match(pattern, text);

  // A pattern with nothing special in it matches exactly itself.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
    FUZZ_CHECK(matched == (pattern == text));
  }
  // Any text, every special character escaped, matches itself.
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  FUZZ_CHECK(shell::glob_match(escaped, text));
  FUZZ_CHECK(shell::glob_match("*", text));
  return 0;
}
