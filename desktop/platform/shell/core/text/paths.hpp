#pragma once
// Path text operations for page script, lexical only: nothing here looks
// at the file system. Paths are POSIX paths ("/" separated).
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::paths {

bool is_absolute(std::string_view path);
// Collapses repeated separators, "." and ".." (never above the root);
// keeps a trailing separator. The empty path is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/", normalised; "." when none.
std::string join(const std::vector<std::string>& parts);
// The parts joined from the right until the result is absolute, starting
// from `base` (absolute) when none is; normalised, no trailing separator.
std::string resolve(const std::vector<std::string>& parts, std::string_view base);
std::string dirname(std::string_view path);
// The last part; `suffix` is taken off its end unless it is the whole part.
std::string basename(std::string_view path, std::string_view suffix = {});
// The last part's extension with its dot: "" when it has none, or when
// the part starts with its only dot.
std::string extname(std::string_view path);
// `relative` placed under the absolute directory `base`; refused when
// absolute or when it would climb out of `base`.
Result<std::string> under(std::string_view base, std::string_view relative);

}  // namespace shell::paths
