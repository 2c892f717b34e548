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

// The portal's shortcuts.
class Shortcuts : public Backend {
 public:
  // After a failed grab: whether the portal cannot serve at all (its desktop
  // backend failed, the frontend has no such backend, or the session request
  // went unanswered), as against the user declining or a key left unbound.
  virtual bool unusable() const = 0;
};

// A backend over the portal when the session bus offers GlobalShortcuts,
// else null. `app_id` names the application to portals that cannot tell it
// from the process itself.
std::unique_ptr<Shortcuts> make_backend_if_offered(const std::string& app_id);

}  // namespace hotkey::portal
