/*
 * Turns menu titles and item lists into what a backend displays, in single left-to-right passes
 * that keep no state between calls. Both title functions look one character ahead to tell a mark
 * from a doubled "&".
 */
#include "menu/menu_text.hpp"

namespace shell {

std::string strip_access_keys(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] != '&') {
      out += title[i];
    } else if (i + 1 < title.size() && title[i + 1] == '&') {
      out += '&';
      // Skips the second "&" so that it is not read as a mark: "&&&x" gives "&x".
      ++i;
    }
  }
  return out;
}

std::string underscore_mnemonic(std::string_view title) {
  std::string out;
  out.reserve(title.size() + 2);
  bool marked = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '_') {
      out += "__";
    } else if (c != '&') {
      out += c;
    } else if (i + 1 < title.size() && title[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (i + 1 < title.size() && !marked) {
      // One access key per title; later marks are dropped.
      marked = true;
      // The mark is used up all the same, and the next round doubles the underscore: "&_a&b" gives
      // "__ab".
      if (title[i + 1] == '_') {
        // "_" itself cannot be an underlined mnemonic; keep it literal.
        continue;
      }
      out += '_';
    }
  }
  return out;
}

std::vector<const MenuItem*> shown_items(const std::vector<MenuItem>& items,
                                         const std::function<bool(MenuAction)>& offered) {
  std::vector<const MenuItem*> out;
  out.reserve(items.size());
  bool dropped = false;
  for (const MenuItem& item : items) {
    const bool separator = item.kind == MenuItem::Kind::Separator;
    if (!separator && item.action != MenuAction::None && !offered(item.action)) {
      dropped = true;
      continue;
    }
    // Points into the caller's vector, which must outlive the result and stay unchanged.
    out.push_back(&item);
  }
  if (!dropped) return out;
  // Only once something was taken away do separators need tidying.
  std::vector<const MenuItem*> tidy;
  // With B not offered, "A, separator, B, separator" becomes "A, separator, separator" and then
  // just "A".
  for (const MenuItem* item : out) {
    const bool separator = item->kind == MenuItem::Kind::Separator;
    if (separator && (tidy.empty() || tidy.back()->kind == MenuItem::Kind::Separator)) continue;
    tidy.push_back(item);
  }
  while (!tidy.empty() && tidy.back()->kind == MenuItem::Kind::Separator) tidy.pop_back();
  return tidy;
}

}  // namespace shell
