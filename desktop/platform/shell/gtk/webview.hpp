#pragma once
#include <webkit2/webkit2.h>

#include "gobject.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

class GtkRuntime;
class ShellWindow;

// Whether a web view can be made with these settings, asked before its
// window is shown.
Result<> check_web_view_settings(const WindowSettings& settings);
// The web view of `window`, with its settings (checked before), policies
// and page bridge.
Result<WebKitWebView*> create_web_view(GtkRuntime& app, ShellWindow& window);
// Lets WebKit's WebDriver drive the app (test builds only).
void enable_automation(GtkRuntime& app, WebKitWebContext* context);

}  // namespace shell::gtk
