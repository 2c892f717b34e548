#pragma once
// An absolute URL, parsed once and kept with its normalised text.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct Url {
  std::string text;  // normalised form
  std::string scheme;
  std::string host;
  int port = -1;  // -1: none given
  std::string path;

  bool operator==(const Url&) const = default;
};

Result<Url> parse_url(std::string_view text);

}  // namespace shell
