/*
 * Turns process-table text and file names into values, giving nothing for what does not parse.
 * fields splits a line at blanks and number converts one field; the public readers build on both.
 * The fields are views into the caller's text, but the returned names and paths are copies.
 */
#include "app/proc_text.hpp"

#include <charconv>
#include <utility>
#include <vector>

namespace shell {

namespace {

// The blank-separated fields of `text`.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The whole text must be one number that fits T: "", "12x", "+5" and an overflowing value all give
// none.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // For "7 (a) b) S 1 ..." the first " (" and the last ")" give the name "a) b". The check below
  // also keeps the length in substr from wrapping, as " (" itself holds no ")".
  const auto open = text.find(" (");
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat stat;
  const auto pid = number<long>(text.substr(0, open));
  if (!pid || *pid <= 0) return std::nullopt;
  stat.pid = *pid;
  stat.name = std::string(text.substr(open + 2, close - open - 2));
  // After the name: state (3), parent (4), ... start time (22).
  const auto rest = fields(text.substr(close + 1));
  // Field n of the kernel's numbering is rest[n - 3], so the start time, 22, is rest[19] and needs
  // 20 entries.
  if (rest.size() < 20 || rest[0].size() != 1) return std::nullopt;
  stat.state = rest[0][0];
  const auto parent = number<long>(rest[1]);
  const auto start = number<unsigned long long>(rest[19]);
  if (!parent || *parent < 0 || !start) return std::nullopt;
  stat.parent = *parent;
  stat.start_time = *start;
  return stat;
}

std::map<std::string, std::string> parse_unix_sockets(std::string_view text) {
  std::map<std::string, std::string> paths;
  bool heading = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (std::exchange(heading, false)) continue;
    // Num RefCount Protocol Flags Type St Inode Path; the path may hold blanks.
    const auto f = fields(line);
    // A socket without a path has only seven fields and is passed over.
    if (f.size() < 8 || !number<unsigned long>(f[6])) continue;
    // f[6] points into line, so the difference is the offset just past the inode. Searching from
    // there keeps the path's first word from matching an earlier column, and taking the rest of
    // the line keeps its blanks.
    const auto at = line.find(f[7], f[6].data() + f[6].size() - line.data());
    paths[std::string(f[6])] = std::string(line.substr(at));
  }
  return paths;
}

// The prefix must include its own trailing dash: "shell-tray-" finds 4242 in
// "shell-tray-4242-Ab12Cd", while "shell-tray" leaves an empty number and gives none.
std::optional<long> run_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash + 1 >= name.size()) return std::nullopt;
  const auto pid = number<long>(name.substr(0, dash));
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace shell
