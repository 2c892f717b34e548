/*
 * Turns key codes into names and back through one table expanded from HOTKEY_CODES, so a code's
 * position is also its index there.
 */
#include "hotkey/code.hpp"

#include <array>

#include "shell/text.hpp"

namespace hotkey {

namespace {

constexpr std::array<std::string_view, code_count> names = {
#define HOTKEY_CODE_NAME(name) #name,
    HOTKEY_CODES(HOTKEY_CODE_NAME)
#undef HOTKEY_CODE_NAME
};

}  // namespace

std::string_view code_name(Code code) { return names[position(code)]; }

std::optional<Code> code_at(std::uint16_t pos) {
  // The cast below accepts any number, so the range has to be checked first.
  if (pos >= code_count) return std::nullopt;
  return static_cast<Code>(pos);
}

std::optional<Code> code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (shell::equals_ignoring_case(names[i], name)) return static_cast<Code>(i);
  }
  return std::nullopt;
}

}  // namespace hotkey
