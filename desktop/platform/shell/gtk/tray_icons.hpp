#pragma once
// The tray primitive: status-area icons through the application-indicator
// protocol (StatusNotifier hosts, or an XEmbed system tray as fallback).
#include <memory>
#include <string>

#include "platform.hpp"

namespace shell::gtk {

class GtkRuntime;

// An icon that finds out, once placed, whether a status area shows it.
Result<std::unique_ptr<PlatformTray>> make_tray_icon(GtkRuntime& app, const std::string& id);

}  // namespace shell::gtk
