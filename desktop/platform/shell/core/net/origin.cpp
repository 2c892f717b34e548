#include "net/origin.hpp"

#include "shell/text.hpp"

namespace shell {

bool is_local_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !equals_ignoring_case(url.substr(0, colon), kScheme)) {
    return false;
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // The authority ends at the path, the query or the fragment. A port or
  // user info ("localhost:8080", "user@localhost") makes it another one.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return equals_ignoring_case(authority, kHost);
}

}  // namespace shell
