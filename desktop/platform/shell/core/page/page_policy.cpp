/*
 * Decides for a web view whether a URL may load and whether a context-menu item stays, and passes
 * dropped files to the page as an event. It keeps no state, so calls may come in any order.
 */
#include "page/page_policy.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"

namespace shell {

namespace {

// The scheme of `url` lowercased, or empty when it starts with none.
std::string scheme_of(std::string_view url) {
  std::string scheme;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ':') return scheme;
    const bool first = scheme.empty();
    if (!(std::isalpha(u) || (!first && (std::isdigit(u) || c == '+' || c == '-' || c == '.')))) {
      break;
    }
    scheme += char(std::tolower(u));
  }
  return {};
}

}  // namespace

bool navigation_allowed(std::string_view url, Navigation kind) {
  if (kind == Navigation::NewWindow) return false;
  return scheme_of(url) != "file";
}

bool context_item_kept(ContextItem item, bool development) {
  switch (item) {
    case ContextItem::InspectElement:
      return development;
    case ContextItem::History:
    case ContextItem::Reload:
    case ContextItem::OpenInNewWindow:
    case ContextItem::Download:
      return false;
    // Items the platform does not map to a named kind are kept.
    case ContextItem::Other:
      break;
  }
  return true;
}

void files_dropped(Runtime& app, std::string_view label, const std::vector<std::string>& paths,
                   Point at) {
  app.emit("drag-drop", {{"paths", paths}, {"position", {{"x", at.x}, {"y", at.y}}}},
           std::string(label));
}

}  // namespace shell
