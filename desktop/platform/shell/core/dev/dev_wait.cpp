/*
 * Tracks one window's wait as a small state machine: a failed load stores its address, ticks start
 * looks, and an answer loads the address again.
 */
#include "dev/dev_wait.hpp"

#include "app/runtime.hpp"
#include "dev/dev_console.hpp"
#include "dev/dev_server.hpp"

namespace shell {

std::optional<std::string> DevServerWait::load_failed(const std::string& failing_url, bool superseded) {
  if (superseded || !under_dev_origin(failing_url, dev_)) return std::nullopt;
  failed_url_ = failing_url;
  return dev_help_page(dev_.text);
}

DevServerWait::Tick DevServerWait::tick(Runtime& app) {
  if (!app.find_window(label_)) return Tick::Stop;
  if (looking_) return Tick::Skip;
  // Stays set until looked() runs, so each Look needs that call or later ticks all skip.
  looking_ = true;
  return Tick::Look;
}

void DevServerWait::looked(Runtime& app, bool answered) {
  looking_ = false;
  if (!answered) return;
  if (auto window = app.find_window(label_)) window->load(failed_url_);
}

}  // namespace shell
