/*
 * Checks event names and keeps listeners by id, with a usage tally for each web view. Adding and
 * removing change both maps under one lock, so the tally stays in step with the listeners. route
 * works on the copies that listeners returns, after the lock is released, so a delivery may name a
 * listener removed in the meantime.
 */
#include "app/events.hpp"

#include "commands/budgets.hpp"

namespace shell {

Result<std::string> check_event_name(std::string_view name) {
  // With the length checked first, the error below quotes at most 256 bytes.
  if (name.empty() || name.size() > kMaxEventName) {
    return fail("an event name must have 1 to " + std::to_string(kMaxEventName) + " characters");
  }
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == ':' || c == '/' || c == '.';
    if (!plain) {
      return fail("the event name '" + std::string(name) +
                  "' may hold only letters, digits and the characters - _ : / .");
    }
  }
  return std::string(name);
}

Result<std::uint64_t> EventRegistry::listen(std::string event, std::string webview) {
  std::lock_guard lock(mutex_);
  Usage& usage = usage_[webview];
  // The budget is asked with the usage before this listener; a refusal leaves the tally unchanged.
  if (auto r = check_listener_budget(usage.count, usage.bytes, event.size()); !r) {
    return std::unexpected(r.error());
  }
  usage.count += 1;
  usage.bytes += event.size();
  const auto id = next_++;
  listeners_.emplace(id, Listener{id, std::move(event), std::move(webview)});
  return id;
}

bool EventRegistry::unlisten(std::uint64_t id, std::string_view webview) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  if (it == listeners_.end() || it->second.webview != webview) return false;
  // The listener's own strings are read here, so the erase must come last. The counts cannot pass
  // below zero, since listen added the same amounts.
  Usage& usage = usage_[it->second.webview];
  usage.count -= 1;
  usage.bytes -= it->second.event.size();
  listeners_.erase(it);
  return true;
}

void EventRegistry::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& kv) { return kv.second.webview == webview; });
  if (auto it = usage_.find(webview); it != usage_.end()) usage_.erase(it);
}

std::vector<EventRegistry::Listener> EventRegistry::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  // The map is ordered by id and ids only grow, so listeners come out in the order they
  // registered.
  for (const auto& [id, l] : listeners_) {
    if (l.event == event) out.push_back(l);
  }
  return out;
}

std::vector<EventRegistry::Delivery> EventRegistry::route(
    std::string_view event, const nlohmann::json& payload,
    const std::optional<std::string>& target) const {
  std::vector<Delivery> out;
  for (const auto& l : listeners(event)) {
    if (target && l.webview != *target) continue;
    out.push_back({l.webview, {{"event", l.event}, {"id", l.id}, {"payload", payload}}});
  }
  return out;
}

}  // namespace shell
