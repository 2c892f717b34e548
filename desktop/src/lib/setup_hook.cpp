#include "setup_hook.hpp"

#include <cstdio>
#include <cstdlib>

#include "hotkey/plugin.hpp"
#include "toggle.hpp"

namespace mirovane {

shell::Result<> setup_hook(const shell::AppHandle& app) {
  auto service = hotkey::service(app);
  if (!service) {
    // run() adds the plug-in before building: a missing service is a bug.
    std::fputs("the hot-key service is missing: its plug-in was not added before the build\n",
               stderr);
    std::abort();
  }
  // Where Alt+Space cannot be global, a key the desktop binds to the
  // running application's toggle action can.
  service->set_fallback_action("toggle");
  if (auto registered = service->register_hotkey(toggle_combination, ToggleHandler{}, toggle_description);
      !registered) {
    return shell::fail(registered.error().message);
  }
  return {};
}

}  // namespace mirovane
