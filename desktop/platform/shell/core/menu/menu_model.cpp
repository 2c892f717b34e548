// Names of actions and keys, and shortcuts written as text.
#include <array>
#include <cctype>
#include <utility>

#include "shell/menu.hpp"

namespace shell {

namespace {

// Read in both directions by the two functions below. None has no row, so it has no name and no
// name yields it. The array's size must match the rows: a spare one would be zero-filled and would
// match an empty name.
constexpr std::array<std::pair<MenuAction, std::string_view>, 15> kActionNames{{
    {MenuAction::About, "about"},
    {MenuAction::Services, "services"},
    {MenuAction::Hide, "hide"},
    {MenuAction::HideOthers, "hide_others"},
    {MenuAction::Quit, "quit"},
    {MenuAction::CloseWindow, "close_window"},
    {MenuAction::Undo, "undo"},
    {MenuAction::Redo, "redo"},
    {MenuAction::Cut, "cut"},
    {MenuAction::Copy, "copy"},
    {MenuAction::Paste, "paste"},
    {MenuAction::SelectAll, "select_all"},
    {MenuAction::ToggleFullScreen, "toggle_full_screen"},
    {MenuAction::Minimize, "minimize"},
    {MenuAction::Zoom, "zoom"},
}};

// Named keys and their other spellings; letters, digits and F1..F24 are
// recognised by shape.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kKeyNames{{
    {"space", "Space"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "+"},
    {"minus", "-"},
    {"+", "+"},
    {"-", "-"},
    {"=", "="},
    {",", ","},
    {".", "."},
    {"/", "/"},
    {";", ";"},
    {"'", "'"},
    {"[", "["},
    {"]", "]"},
    {"\\", "\\"},
    {"`", "`"},
}};

// The cast matters because std::tolower is undefined for negative values, which a plain char can
// hold for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces only; a tab stays and makes the key or modifier unknown.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view action_name(MenuAction action) {
  for (const auto& [a, name] : kActionNames) {
    if (a == action) return name;
  }
  return {};
}

// The match is exact, so "Quit" is not found, whereas key and modifier names ignore case.
std::optional<MenuAction> action_from_name(std::string_view name) {
  for (const auto& [a, n] : kActionNames) {
    if (n == name) return a;
  }
  return std::nullopt;
}

// The order of the tests decides: a lone "f" is the letter F, and only a longer name starting with
// f is tried as a function key.
std::optional<std::string> canonical_key(std::string_view name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return std::string(1, char(std::toupper(static_cast<unsigned char>(name[0]))));
  }
  const std::string l = lower(name);
  // Returning early here loses nothing, since no spelling in kKeyNames starts with f. At most two
  // digits follow, so n stays below 100. "f12" gives 1 * 10 + 2 = 12 and "F12", while "f05" fails
  // on its leading zero and "f25" on the range.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(l[i]))) return std::nullopt;
      n = n * 10 + (l[i] - '0');
    }
    if (l[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& [spelling, canonical] : kKeyNames) {
    if (spelling == l) return std::string(canonical);
  }
  return std::nullopt;
}

// Splits off the key first, then reads the modifiers from the left. "Ctrl+Shift+S" gives the key
// "S" and leaves "Ctrl+Shift", which the loop takes as two tokens.
Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string quoted = "'" + std::string(text) + "'";
  std::string_view rest = trim(text);
  if (rest.empty()) return fail("the accelerator is empty");
  // The key comes last; "Command++" names the plus key.
  std::string_view key;
  // Says whether text is left for the loop; without it a lone "S" would also be read as a
  // modifier.
  bool modifiers = true;
  if (rest == "+") {
    key = "+";
    modifiers = false;
  } else if (rest.ends_with("++")) {
    key = "+";
    // Takes off the key and the plus that joins it, so "Command++" leaves "Command". A bare "++"
    // leaves nothing, which the loop refuses as an empty part.
    rest.remove_suffix(2);
  } else if (const auto plus = rest.rfind('+'); plus == std::string_view::npos) {
    key = rest;
    modifiers = false;
  } else {
    key = trim(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  Accelerator out;
  const auto canonical = canonical_key(key);
  if (!canonical) {
    return fail("the accelerator " + quoted + " has no key that a shortcut can use" +
                (key.empty() ? "" : ": '" + std::string(key) + "'"));
  }
  out.key = *canonical;

  while (modifiers) {
    const auto plus = rest.find('+');
    const std::string_view token = trim(rest.substr(0, plus));
    // The token without a plus after it is the last one, so the loop ends after handling it.
    modifiers = plus != std::string_view::npos;
    if (modifiers) rest = rest.substr(plus + 1);
    if (token.empty()) return fail("the accelerator " + quoted + " has an empty part");
    const std::string t = lower(token);
    // Both spellings of a modifier point at the same flag, so "Cmd+Command+S" is caught as naming
    // it twice.
    bool* flag = t == "command" || t == "cmd"    ? &out.command
                 : t == "control" || t == "ctrl" ? &out.control
                 : t == "option" || t == "alt"   ? &out.option
                 : t == "shift"                  ? &out.shift
                                                 : nullptr;
    if (!flag) {
      return fail("the accelerator " + quoted + " has an unknown modifier '" + std::string(token) +
                  "'");
    }
    if (*flag) {
      return fail("the accelerator " + quoted + " names the modifier '" + std::string(token) +
                  "' twice");
    }
    *flag = true;
  }
  return out;
}

// The values are given by position, in the order that KeyChord expects and not that of the
// accelerator's own flags, so a change to KeyChord's order must be made here too.
KeyChord pc_chord(const Accelerator& a) {
  return KeyChord{a.command, a.shift, a.option, a.control, a.key};
}

}  // namespace shell
