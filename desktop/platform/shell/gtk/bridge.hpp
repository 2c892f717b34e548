#pragma once
// The page's one way to native code: window.__shell__.invoke(name, args).
#include <string>

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

namespace shell::gtk {

class GtkRuntime;

inline constexpr const char* kBridgeWorld = "shell-bridge";

// Adds the bridge scripts and the message handler to a web view's content.
void install_bridge(GtkRuntime& app, const std::string& window, WebKitUserContentManager* content);
// Runs `script` in the bridge's isolated world of the view's top document.
void run_in_bridge_world(WebKitWebView* view, const std::string& script);

}  // namespace shell::gtk
