#pragma once
// The hot-key service as a shell plug-in, and the platform hooks around it.
#include <cstdint>
#include <memory>
#include <vector>

#include "hotkey/combination.hpp"
#include "hotkey/service.hpp"
#include "shell/app.hpp"

namespace hotkey {

struct Settings {
  // Registered when the plug-in is set up; their events reach `on_event`.
  std::vector<Combination> shortcuts;
  // Sees every hot-key event of the service.
  Handler on_event;
};

// Name "hotkey". Its setup creates the service (reachable through
// `service(app)`); its commands let pages that are granted them register
// hot-keys whose events come to the page as "hotkey" events.
std::unique_ptr<shell::Plugin> plugin(Settings settings = {});

// The service of a built application, or null before the plug-in ran.
std::shared_ptr<Service> service(const shell::AppHandle& app);

}  // namespace hotkey
