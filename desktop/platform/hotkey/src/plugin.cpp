/*
 * Ties the hot-key service into the shell. make_plugin wraps the settings and a backend factory;
 * setup then builds the backend, puts the service on top of it, registers the configured shortcuts
 * and hands the service to the application. From then on service(app), which the page commands
 * rely on, finds it.
 */
#include <utility>

#include "plugin_internal.hpp"

namespace hotkey {

namespace {

class HotkeyPlugin final : public shell::Plugin {
 public:
  HotkeyPlugin(Settings settings, detail::BackendFactory factory)
      : settings_(std::move(settings)), factory_(std::move(factory)) {}

  std::string name() const override { return "hotkey"; }

  void commands(shell::CommandRegistry& registry) override { detail::add_page_commands(registry); }

  shell::Result<> setup(const shell::AppHandle& app) override {
    auto backend = factory_(app);
    if (!backend)
      return shell::fail("The hot-key service cannot start: " + backend.error().message);
    auto service = std::make_shared<Service>(app, std::move(*backend), settings_.on_event);
    for (const Combination& combination : settings_.shortcuts) {
      // The handler can stay empty because the service also passes events to on_event. The first
      // failure returns before manage, so the application never receives a partly set up service.
      if (auto registered = service->register_hotkey(combination, {}); !registered)
        return registered;
    }
    app.manage<Service>(std::move(service));
    return {};
  }

 private:
  Settings settings_;
  detail::BackendFactory factory_;
};

}  // namespace

std::shared_ptr<Service> service(const shell::AppHandle& app) { return app.state<Service>(); }

namespace detail {

std::unique_ptr<shell::Plugin> make_plugin(Settings settings, BackendFactory factory) {
  return std::make_unique<HotkeyPlugin>(std::move(settings), std::move(factory));
}

}  // namespace detail
}  // namespace hotkey
