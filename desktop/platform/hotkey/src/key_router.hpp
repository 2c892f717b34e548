#pragma once
// Turns a platform's raw key presses and releases into hot-key events:
// which grabbed combination a press belongs to, which press a release ends,
// and no second press while the key is still held (auto-repeat).
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hotkey/service.hpp"

namespace hotkey {

// A combination as the platform sees it: a key code and the modifier
// state, with lock modifiers already stripped.
struct NativeKey {
  std::uint32_t code = 0;
  std::uint32_t modifiers = 0;
  auto operator<=>(const NativeKey&) const = default;
};

class KeyRouter {
 public:
  // The identifier already bound to `key`, when two combinations would map
  // onto the same native one.
  std::optional<std::uint32_t> owner(NativeKey key) const;
  void bind(NativeKey key, std::uint32_t id);
  std::optional<NativeKey> unbind(std::uint32_t id);
  std::optional<NativeKey> find(std::uint32_t id) const;

  std::optional<Event> press(NativeKey key);
  // Matched by key code alone: the modifiers are often let go first.
  std::optional<Event> release(std::uint32_t code);

 private:
  std::map<NativeKey, std::uint32_t> bound_;
  std::map<std::uint32_t, std::uint32_t> held_;  // key code -> identifier pressed
};

}  // namespace hotkey
