/*
 * Path text is handled here by cutting it at "/" into views of the caller's string and building a
 * new string from them. normalize is the centre: join, resolve and under first glue their pieces
 * together with plain "/" and leave doubled separators, "." and ".." to it. dirname, basename and
 * extname work on the text as given and collapse nothing in what they return.
 */
#include "text/paths.hpp"

namespace shell::paths {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b"; normalize has to look at the first and
// last characters itself.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With start equal to the size, find gives npos, min turns it into the size, and the loop ends
  // after one empty piece.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The last part without trailing separators, and where it starts.
std::string_view last_part(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const std::size_t slash = path.substr(0, end).rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> out;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." removes the name before it but never another "..", so "a/../../b" becomes "../b"
      // with the surplus climbs gathered at the front. under relies on that.
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(part);  // a relative path may climb; the root may not
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result += '/';
    result += out[i];
  }
  if (result.empty()) return trailing ? "./" : ".";
  if (trailing && result.back() != '/') result += '/';
  return result;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(path); ++it) {
    // An empty part put before "b" would give "/b", which would pass for absolute and end the loop
    // too early.
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
  }
  if (!is_absolute(path)) path = path.empty() ? std::string(base) : std::string(base) + "/" + path;
  std::string result = normalize(path);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string dirname(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.substr(0, end).rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The whole run of separators goes: "a//b" gives "a", and "//a" reaches 0 and gives "/".
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  return cut == 0 ? "/" : std::string(path.substr(0, cut));
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view part = last_part(path);
  if (!suffix.empty() && part.size() > suffix.size() && part.ends_with(suffix)) {
    part.remove_suffix(suffix.size());
  }
  return std::string(part);
}

std::string extname(std::string_view path) {
  const std::string_view part = last_part(path);
  const std::size_t dot = part.rfind('.');
  // The last dot of ".." is at 1, not 0, so it needs its own test or it would yield ".".
  if (dot == std::string_view::npos || dot == 0 || part == "..") return "";
  return std::string(part.substr(dot));
}

Result<std::string> under(std::string_view base, std::string_view relative) {
  if (is_absolute(relative))
    return fail("the path '" + std::string(relative) + "' must be relative");
  const std::string inner = normalize(relative);
  // Looking for "../" with its separator lets a name such as "..a" through.
  if (inner == ".." || inner.starts_with("../")) {
    return fail("the path '" + std::string(relative) + "' leads out of its directory");
  }
  if (inner == "." || inner == "./") return normalize(base);
  return normalize(std::string(base) + "/" + inner);
}

}  // namespace shell::paths
