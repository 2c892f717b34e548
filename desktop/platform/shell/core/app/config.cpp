#include "shell/config.hpp"

namespace shell {

std::string resolve_start_address(const StartAddress& start, const BuildSettings& build,
                                  std::string_view app_origin) {
  if (const Url* url = std::get_if<Url>(&start)) return url->text;

  const std::string& path = std::get<AppPath>(start).path;
  std::string base(app_origin);
  if (build.dist) {
    if (const Url* dist = std::get_if<Url>(&*build.dist)) base = dist->text;
  }
  // The entry page is served at the root, so it names the base itself.
  if (path == "index.html") return base;

  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (base.empty() || base.back() != '/') base += '/';
  base.append(rest);
  return base;
}

}  // namespace shell
