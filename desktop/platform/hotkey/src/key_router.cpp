/*
 * Maps native keys to combination identifiers and turns raw presses and releases into events. A
 * press looks its key up in bound_ and notes the identifier in held_ under the key code alone; the
 * release reads it back from there, so it ends the combination that was pressed even if the
 * modifiers have changed since.
 */
#include "key_router.hpp"

#include <algorithm>

namespace hotkey {

std::optional<std::uint32_t> KeyRouter::owner(NativeKey key) const {
  auto it = bound_.find(key);
  if (it == bound_.end()) return std::nullopt;
  return it->second;
}

void KeyRouter::bind(NativeKey key, std::uint32_t id) { bound_[key] = id; }

std::optional<NativeKey> KeyRouter::find(std::uint32_t id) const {
  auto it = std::ranges::find_if(bound_, [&](const auto& entry) { return entry.second == id; });
  if (it == bound_.end()) return std::nullopt;
  return it->first;
}

std::optional<NativeKey> KeyRouter::unbind(std::uint32_t id) {
  auto key = find(id);
  if (!key) return std::nullopt;
  bound_.erase(*key);
  // Forgets a press in progress as well, so its later release yields no event for an unbound
  // identifier.
  std::erase_if(held_, [&](const auto& entry) { return entry.second == id; });
  return key;
}

std::optional<Event> KeyRouter::press(NativeKey key) {
  auto it = bound_.find(key);
  if (it == bound_.end()) return std::nullopt;
  // A key that is still down repeats: one press until its release.
  if (!held_.try_emplace(key.code, it->second).second) return std::nullopt;
  return Event{it->second, KeyState::Pressed};
}

std::optional<Event> KeyRouter::release(std::uint32_t code) {
  auto it = held_.find(code);
  if (it == held_.end()) return std::nullopt;
  Event event{it->second, KeyState::Released};
  held_.erase(it);
  return event;
}

}  // namespace hotkey
