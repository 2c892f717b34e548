// The lexical path operations. Input: parts separated by NUL bytes; the
// first is the base directory for resolve and under.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "text/paths.hpp"

namespace paths = shell::paths;

namespace {

// Whether a path has a ".." part.
bool climbs(std::string_view path) {
  for (std::size_t at = 0; at <= path.size();) {
    const auto end = std::min(path.find('/', at), path.size());
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const auto end = input.find('\0', at);
    parts.emplace_back(input.substr(at, end == input.npos ? input.npos : end - at));
    if (end == input.npos) break;
    at = end + 1;
  }
  const std::string base = "/" + paths::normalize(parts[0]);
  const std::string root = paths::normalize(base);

  for (const auto& p : parts) {
    const std::string n = paths::normalize(p);
    FUZZ_CHECK(paths::normalize(n) == n);
    FUZZ_CHECK(paths::is_absolute(n) == paths::is_absolute(p));
    if (paths::is_absolute(p)) FUZZ_CHECK(!climbs(n));
    (void)paths::dirname(p);
    (void)paths::basename(p, ".x");
    const std::string ext = paths::extname(p);
    FUZZ_CHECK(ext.empty() || ext.front() == '.');

    // Never out of the base: the result is the base or lies under it.
    if (auto under = paths::under(root, p)) {
      const std::string dir = root.ends_with("/") ? root : root + "/";
      FUZZ_CHECK(paths::normalize(*under) == *under);
      FUZZ_CHECK(*under == root || under->starts_with(dir));
      FUZZ_CHECK(!climbs(*under));
    }
  }

  const std::string joined = paths::join(parts);
  FUZZ_CHECK(paths::normalize(joined) == joined);
  const std::string resolved = paths::resolve(parts, root);
  FUZZ_CHECK(paths::is_absolute(resolved));
  FUZZ_CHECK(paths::normalize(resolved) == resolved || resolved == "/");
  return 0;
}
