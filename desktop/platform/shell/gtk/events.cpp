/*
 * Keeps the pages' event listeners in one map under a mutex that each method takes for its whole
 * run.
 */
#include "events.hpp"

namespace shell::gtk {

std::uint64_t EventRegistry::listen(std::string event, std::string webview) {
  std::lock_guard lock(mutex_);
  // Ids are not reused, so a late unlisten cannot hit a newer listener.
  const auto id = next_++;
  listeners_.emplace(id, Listener{id, std::move(event), std::move(webview)});
  return id;
}

bool EventRegistry::unlisten(std::uint64_t id, std::string_view webview) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // A page may only remove its own listeners.
  if (it == listeners_.end() || it->second.webview != webview) return false;
  listeners_.erase(it);
  return true;
}

void EventRegistry::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& kv) { return kv.second.webview == webview; });
}

std::vector<EventRegistry::Listener> EventRegistry::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  // Copies, in order of registration, so the caller can work through them without the lock.
  std::vector<Listener> out;
  for (const auto& [id, l] : listeners_) {
    if (l.event == event) out.push_back(l);
  }
  return out;
}

}  // namespace shell::gtk
