#pragma once
// What a web view's engine asks about, decided here: where the page may
// go, which items its context menu keeps, and what a drop of files onto
// it tells the page. The platform reports in these terms and does as told.
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace shell {

class Runtime;

enum class Navigation { InPlace, NewWindow };

// Whether the web view may load `url`. Refused: new windows (a page never
// opens one), and files from the disk (the page has no local-file access,
// and a drop onto the window must not open one in place of the UI).
bool navigation_allowed(std::string_view url, Navigation kind);

// The engine's context-menu items, as far as the decision goes.
enum class ContextItem { InspectElement, History, Reload, OpenInNewWindow, Download, Other };

// Whether the page's context menu keeps `item`: only what edits the page's
// text, and the inspector in a development build.
bool context_item_kept(ContextItem item, bool development);

// Files dropped onto window `label`'s web view at `at`: the page hears
// them as the "drag-drop" event, {paths, position}, for that window only.
void files_dropped(Runtime& app, std::string_view label, const std::vector<std::string>& paths,
                   Point at);

}  // namespace shell
