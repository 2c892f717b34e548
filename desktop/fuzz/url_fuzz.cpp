// parse_url over any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = shell::parse_url(text);
  if (!url) {
    FUZZ_CHECK(url.error().message.starts_with("invalid URL \""));
    return 0;
  }
  // The normalised text is what gets compared and shown: no whitespace or
  // control characters, and it parses again.
  for (unsigned char c : url->text) FUZZ_CHECK(c > 0x20 && c != 0x7f);
  FUZZ_CHECK(!url->scheme.empty());
  FUZZ_CHECK(url->port >= -1 && url->port <= 65535);
  FUZZ_CHECK(shell::parse_url(url->text).has_value());
  return 0;
}
