#pragma once
// The pieces of a URL as written (RFC 3986, strict): the scheme lowercased,
// the userinfo, path, query and fragment with the escapes of unreserved
// characters decoded and every other escape kept, the host decoded.
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct UrlParts {
  std::string scheme;
  std::optional<std::string> userinfo;
  std::optional<std::string> host;  // set when there is an authority ("//")
  int port = -1;                    // as written; -1 when none is given
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Splits `text`, which must start with a scheme. Fails on a "%" that
// starts no escape, a port that is no number up to 65535, a bracketed
// host that is no IPv6 address, a host whose escapes decode to no UTF-8 or
// to an IP address, and on a host that is not ASCII.
Result<UrlParts> split_url(std::string_view text);

// Whether `host` is written as an IPv4 address, or an IPv6 one with an
// optional zone after "%".
bool is_ip_address(std::string_view host);

}  // namespace shell
