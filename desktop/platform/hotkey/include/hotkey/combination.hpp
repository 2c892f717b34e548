#pragma once
// A key combination: a set of modifier keys and one physical key.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hotkey/code.hpp"
#include "shell/result.hpp"

namespace hotkey {

// One bit per UI Events modifier key, in the order of the key-value
// tables' modifier list (Alt first, the legacy Hyper and Super last).
// The bits are part of every identifier: never renumber them.
enum class Modifier : std::uint16_t {
  Alt = 0x0001,
  AltGraph = 0x0002,
  CapsLock = 0x0004,
  Control = 0x0008,
  Fn = 0x0010,
  FnLock = 0x0020,
  Meta = 0x0040,
  NumLock = 0x0080,
  ScrollLock = 0x0100,
  Shift = 0x0200,
  Symbol = 0x0400,
  SymbolLock = 0x0800,
  Hyper = 0x1000,
  Super = 0x2000,
};

// The modifiers in the order a combination is written: the common ones
// first as people write them ("Control+Alt+Shift+..."), then the rest.
inline constexpr Modifier modifier_print_order[] = {
    Modifier::Control, Modifier::Alt,        Modifier::AltGraph, Modifier::Shift,
    Modifier::Meta,    Modifier::Super,      Modifier::Hyper,    Modifier::Fn,
    Modifier::FnLock,  Modifier::CapsLock,   Modifier::NumLock,  Modifier::ScrollLock,
    Modifier::Symbol,  Modifier::SymbolLock,
};

std::string_view modifier_name(Modifier m);

class Modifiers {
 public:
  constexpr Modifiers() = default;
  constexpr Modifiers(Modifier m) : bits_(static_cast<std::uint16_t>(m)) {}
  static constexpr Modifiers from_bits(std::uint16_t bits) {
    Modifiers m;
    m.bits_ = bits;
    return m;
  }
  constexpr std::uint16_t bits() const { return bits_; }
  constexpr bool has(Modifier m) const { return bits_ & static_cast<std::uint16_t>(m); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Modifiers operator|(Modifiers o) const { return from_bits(bits_ | o.bits_); }
  constexpr bool operator==(const Modifiers&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) { return Modifiers(a) | Modifiers(b); }

struct Combination {
  Modifiers modifiers;
  Code key = Code::Unidentified;

  // Upper half: the modifier bits; lower half: the key's position.
  constexpr std::uint32_t id() const {
    return std::uint32_t{modifiers.bits()} << 16 | position(key);
  }
  // Only identifiers whose modifier bits and key position are all known.
  static std::optional<Combination> from_id(std::uint32_t id);

  // "Alt+Space", "Control+Shift+KeyA": modifiers in print order, then the key.
  std::string to_string() const;

  constexpr bool operator==(const Combination& o) const { return id() == o.id(); }
};

// Parses the printed form back. Modifier and key names are matched without
// regard to case; "Ctrl" and "Option" stand for Control and Alt, a single
// letter or digit for its key ("A" is KeyA, "1" is Digit1).
shell::Result<Combination> parse_combination(std::string_view text);

}  // namespace hotkey
