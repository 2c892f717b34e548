#pragma once
// Hot-keys through the desktop's GlobalShortcuts portal. On Wayland the
// compositor alone sees every key, so only it can report a combination
// pressed while another application has the focus.
#include <memory>
#include <string>

#include "hotkey/service.hpp"

namespace hotkey::portal {

// Whether this is a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE).
bool wayland_session();

// A backend over the portal when the session bus offers GlobalShortcuts,
// else null. `app_id` names the application to portals that cannot tell it
// from the process itself.
std::unique_ptr<Backend> make_backend_if_offered(const std::string& app_id);

}  // namespace hotkey::portal
