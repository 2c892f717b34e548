#pragma once
// A strict semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading
// zeros in numeric parts, no empty identifiers.
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers, dot-separated, without "-"
  std::string build;  // build metadata, dot-separated, without "+"

  bool operator==(const Version&) const = default;
  std::string to_string() const;
};

Result<Version> parse_version(std::string_view text);

}  // namespace shell
