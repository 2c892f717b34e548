/*
 * Converts combinations between the struct, the 32-bit identifier and the printed text.
 * parse_combination walks the text from one plus sign to the next, taking every token but the last
 * as a modifier and the last as the key. to_string writes that form back in print order, so
 * modifiers typed in another order come out rearranged. Both directions share the modifier table
 * here and the key names behind code_name and code_from_name.
 */
#include "hotkey/combination.hpp"

#include <array>
#include <utility>

#include "shell/text.hpp"

namespace hotkey {

namespace {

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

constexpr std::array<ModifierName, 14> modifier_names = {{
    {"Alt", Modifier::Alt},
    {"AltGraph", Modifier::AltGraph},
    {"CapsLock", Modifier::CapsLock},
    {"Control", Modifier::Control},
    {"Fn", Modifier::Fn},
    {"FnLock", Modifier::FnLock},
    {"Meta", Modifier::Meta},
    {"NumLock", Modifier::NumLock},
    {"ScrollLock", Modifier::ScrollLock},
    {"Shift", Modifier::Shift},
    {"Symbol", Modifier::Symbol},
    {"SymbolLock", Modifier::SymbolLock},
    {"Hyper", Modifier::Hyper},
    {"Super", Modifier::Super},
}};

// Bits 0 to 13, one for each modifier; a new modifier needs its bit added here, or from_id refuses
// identifiers that carry it.
constexpr std::uint16_t all_modifier_bits = 0x3fff;

// Several modifier names are also key names (CapsLock, Fn, Hyper...): a
// token is a modifier unless it is the last one.
std::optional<Modifier> modifier_from_name(std::string_view token) {
  if (shell::equals_ignoring_case(token, "Ctrl")) return Modifier::Control;
  if (shell::equals_ignoring_case(token, "Option")) return Modifier::Alt;
  for (const auto& m : modifier_names) {
    if (shell::equals_ignoring_case(m.name, token)) return m.modifier;
  }
  return std::nullopt;
}

// A single letter or digit is counted from KeyA or Digit0, so "c" gives the position of KeyA plus
// 2. This relies on the letters and the digits each being consecutive in Code.
std::optional<Code> key_from_name(std::string_view token) {
  if (token.size() == 1) {
    const char c = shell::ascii_lower(token[0]);
    if (c >= 'a' && c <= 'z') return static_cast<Code>(position(Code::KeyA) + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<Code>(position(Code::Digit0) + (c - '0'));
  }
  return code_from_name(token);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

}  // namespace

std::string_view modifier_name(Modifier m) {
  for (const auto& entry : modifier_names) {
    if (entry.modifier == m) return entry.name;
  }
  return {};
}

std::optional<Combination> Combination::from_id(std::uint32_t id) {
  const auto bits = static_cast<std::uint16_t>(id >> 16);
  // One unknown bit refuses the whole identifier instead of being dropped: 0x4001 in the upper
  // half fails although its lowest bit is Alt.
  if (bits & ~all_modifier_bits) return std::nullopt;
  auto key = code_at(static_cast<std::uint16_t>(id & 0xffff));
  if (!key) return std::nullopt;
  return Combination{Modifiers::from_bits(bits), *key};
}

std::string Combination::to_string() const {
  std::string out;
  for (Modifier m : modifier_print_order) {
    if (!modifiers.has(m)) continue;
    out.append(modifier_name(m));
    out += '+';
  }
  out.append(code_name(key));
  return out;
}

shell::Result<Combination> parse_combination(std::string_view text) {
  auto invalid = [&](std::string why) {
    return shell::fail("Invalid shortcut " + quoted(text) + ": " + std::move(why));
  };
  // Blanks around the tokens are allowed ("Alt + Space").
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if (trim(text).empty()) return invalid("it is empty");

  Combination combination;
  std::string_view rest = text;
  while (true) {
    const auto plus = rest.find('+');
    // On the last token plus is npos, and substr then takes all that is left.
    const std::string_view token = trim(rest.substr(0, plus));
    const bool last = plus == std::string_view::npos;
    // Catches "+A", "Alt++A" and also "Alt+", where the text left after the plus sign is empty.
    if (token.empty()) return invalid("a key name is missing around \"+\"");
    if (last) {
      auto key = key_from_name(token);
      if (!key) {
        // Tried only after the key lookup has failed, so a name that is both, such as CapsLock, is
        // accepted as the key.
        if (modifier_from_name(token)) return invalid("it has no key after the modifiers");
        return invalid("unknown key " + quoted(token));
      }
      combination.key = *key;
      return combination;
    }
    auto modifier = modifier_from_name(token);
    if (!modifier) {
      if (key_from_name(token))
        return invalid("only the last part may be a key, " + quoted(token) + " is not a modifier");
      return invalid("unknown modifier " + quoted(token));
    }
    // Aliases are resolved by now, so "Ctrl+Control+A" counts as a repeat too.
    if (combination.modifiers.has(*modifier)) {
      return invalid("modifier " + std::string(modifier_name(*modifier)) + " appears twice");
    }
    combination.modifiers = combination.modifiers | *modifier;
    // Drops the token and its plus sign: in "Alt+Space" plus is 3, which leaves "Space".
    rest.remove_prefix(plus + 1);
  }
}

}  // namespace hotkey
