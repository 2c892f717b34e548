// The local-origin rule and the development server's origin rule over any
// text: an address either rule lets through must be one that the URL
// parser reads as that origin. The input is a candidate address, or a
// development address and a candidate on the lines after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dev/dev_server.hpp"
#include "fuzz_check.hpp"
#include "net/origin.hpp"
#include "shell/text.hpp"
#include "shell/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view url(reinterpret_cast<const char*>(data), size);
  std::string_view dev_text = "http://127.0.0.1:1420/";
  if (const auto newline = url.find('\n'); newline != url.npos) {
    dev_text = url.substr(0, newline);
    url.remove_prefix(newline + 1);
  }
  const auto parsed = shell::parse_url(url);

  if (shell::is_local_url(url) && parsed) {
    FUZZ_CHECK(parsed->scheme == shell::kScheme);
    FUZZ_CHECK(shell::equals_ignoring_case(parsed->host, shell::kHost));
    FUZZ_CHECK(parsed->port == -1);
  }

  auto dev = shell::parse_url(dev_text);
  if (!dev) return 0;
  const std::string origin = shell::origin_of(*dev);
  const bool under = shell::under_dev_origin(url, *dev);
  if (under && parsed) {
    FUZZ_CHECK(shell::equals_ignoring_case(shell::origin_of(*parsed), origin));
  }
  // The page counts as the server's only where all three agree, and only
  // in a development build.
  shell::BuildSettings build;
  build.dev_url = *dev;
  FUZZ_CHECK(shell::dev_server_content(url, url, origin, build, true) == under);
  FUZZ_CHECK(!shell::dev_server_content(url, url, origin, build, false));
  return 0;
}
