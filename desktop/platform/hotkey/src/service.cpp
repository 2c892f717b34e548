/*
 * Keeps a table of registered hot-keys, keyed by combination id, in step with what the backend has
 * grabbed. Registering and unregistering are handed to the main thread, where the backend is
 * called and the table changed under the mutex. Events take the other way: the backend's sink
 * calls deliver(), which finds the entry and runs its handler, then the service-wide one, with the
 * mutex released.
 */
#include "hotkey/service.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "desktops.hpp"
#include "shell/context.hpp"

namespace hotkey {

Service::Service(shell::AppHandle app, std::unique_ptr<Backend> backend, Handler on_event)
    : app_(app), backend_(std::move(backend)), on_event_(std::move(on_event)) {
  // The sink holds a bare pointer to this service, so the backend must not deliver once the
  // service is gone.
  backend_->start([this](const Event& event) { deliver(event); });
}

Service::~Service() = default;

void Service::on_main(const std::function<void()>& task) const {
  // With the application gone the task is skipped, and the failure that callers put in their
  // result beforehand stands.
  if (auto app = app_.lock()) app->run_on_main(task);
}

shell::Result<> Service::register_hotkey(const Combination& combination, Handler handler,
                                         std::string description) {
  shell::Result<> result = shell::fail("Unable to register hotkey: the application has ended");
  // The task refers to locals of this call, so run_on_main must have finished it before returning.
  on_main([&] { result = register_on_main(combination, std::move(handler), description); });
  return result;
}

shell::Result<> Service::unregister(const Combination& combination) {
  shell::Result<> result = shell::fail("the application has ended");
  on_main([&] { result = unregister_on_main(combination); });
  return result;
}

void Service::unregister_all() {
  on_main([&] { unregister_all_on_main(); });
}

bool Service::is_registered(const Combination& combination) const {
  // Can block while a grab is in progress, which through the portal may last until the user
  // answers its dialog.
  std::lock_guard lock(mutex_);
  return table_.contains(combination.id());
}

// The lock is held across the grab so that the table and the system agree
// at every moment; grabbing never calls back into the service.
shell::Result<> Service::register_on_main(const Combination& combination, Handler handler,
                                          const std::string& description) {
  std::lock_guard lock(mutex_);
  if (table_.contains(combination.id())) {
    return shell::fail("HotKey already registered: " + combination.to_string());
  }
  // Must come before the grab, because the portal backend sends the description along when it
  // binds.
  if (!description.empty()) backend_->describe(combination, description);
  if (auto grabbed = backend_->grab(combination); !grabbed) {
    return shell::fail("Unable to register hotkey: " + grabbed.error().message);
  }
  table_.emplace(combination.id(),
                 Entry{combination, std::make_shared<const Handler>(std::move(handler))});
  hint_if_not_global(combination);
  return {};
}

void Service::set_fallback_action(std::string action) {
  std::lock_guard lock(mutex_);
  fallback_action_ = std::move(action);
}

// Runs with mutex_ held by register_on_main. The hint is printed once per service, and hinted_ is
// set only when all conditions hold, so a limitation that appears at a later registration is still
// reported.
void Service::hint_if_not_global(const Combination& combination) {
  if (hinted_ || fallback_action_.empty()) return;
  const auto limitation = backend_->limitation();
  if (!limitation) return;
  auto app = app_.lock();
  if (!app) return;
  hinted_ = true;
  // Identifier org.example.App with action "toggle" gives "gapplication action org.example.App
  // toggle".
  const std::string command = "gapplication action " + app->context().config.identity.identifier +
                              " " + fallback_action_;
  const auto& identity = app->context().config.identity;
  const std::string name = identity.product_name.value_or(identity.identifier);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string line = combination.to_string() + " reaches " + name +
                           " only while one of its windows has the focus (" + *limitation +
                           "). To reach it from anywhere, " +
                           desktops::bind_hint(desktop ? desktop : "", command) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

shell::Result<> Service::unregister_on_main(const Combination& combination) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(combination.id());
  if (it == table_.end()) return shell::fail("HotKey not registered: " + combination.to_string());
  backend_->ungrab(combination);
  table_.erase(it);
  return {};
}

void Service::unregister_all_on_main() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : table_) backend_->ungrab(entry.combination);
  table_.clear();
}

void Service::deliver(const Event& event) {
  Entry entry;
  {
    // The entry is copied out and the lock dropped before the handlers run, since a handler may
    // register or unregister hot-keys, which takes mutex_ again.
    std::lock_guard lock(mutex_);
    auto it = table_.find(event.id);
    if (it == table_.end()) return;
    entry = it->second;
  }
  auto app = app_.lock();
  if (!app) return;
  // The copied handler stays alive even if it unregisters itself.
  if (entry.handler && *entry.handler) (*entry.handler)(*app, entry.combination, event);
  if (on_event_) on_event_(*app, entry.combination, event);
}

}  // namespace hotkey
