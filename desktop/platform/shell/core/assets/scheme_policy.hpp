#pragma once
// What the application scheme answers: a request of the web engine in,
// the response a platform writes out.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_handle.hpp"

namespace shell {

struct SchemeAnswer {
  bool found = false;   // false: the platform fails the request as not found
  std::string message;  // why nothing was found
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy header of an HTML page, when the application configures one:
// the configured policy with the page's script and style hashes added.
std::string content_security_policy(const Context& context, std::string_view key);

// Only addresses under the application origin are served; the path is
// taken as sent (the key rule decodes escapes itself).
SchemeAnswer answer_scheme_request(const Context& context, std::string_view url,
                                   const std::function<bool(std::string_view)>& has_key);

}  // namespace shell
