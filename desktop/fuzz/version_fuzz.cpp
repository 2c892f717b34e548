// parse_version: what it accepts it writes back, and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = shell::parse_version(text);
  if (!version) return 0;
  const std::string written = version->to_string();
  auto again = shell::parse_version(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *version);
  FUZZ_CHECK(again->to_string() == written);
  return 0;
}
