#pragma once
// The development build's start-up report, for bug reports: what runs,
// on what, and where the UI comes from.
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace shell {

// The kind of session: "X11", or "Wayland through XWayland" where an X11
// display runs under a Wayland session (WAYLAND_DISPLAY set, or the
// session's type); `other` names a display that is not X11's.
std::string session_kind(bool x11_display, std::string_view wayland_display,
                         std::string_view session_type, std::string_view other);

// The report's lines, each ending in a newline. `platform` names the
// toolkit and the engine with their versions.
std::string dev_report(const Context& context, std::string_view platform, std::string_view session);

}  // namespace shell
