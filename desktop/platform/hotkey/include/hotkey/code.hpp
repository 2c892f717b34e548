#pragma once
// Physical key positions, named by the UI Events KeyboardEvent `code` values.
// A key's number is its position in the W3C code-value tables, in table
// order: the list below must never be reordered, since the numbers are part
// of every combination's identifier.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// clang-format off
#define HOTKEY_CODES(X)                                                        \
  /* Alphanumeric section: writing system keys */                              \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)            \
  X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4)                            \
  X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)                            \
  X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)                               \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI)      \
  X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR)      \
  X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)              \
  X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                            \
  /* Alphanumeric section: functional keys */                                  \
  X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu)               \
  X(ControlLeft) X(ControlRight) X(Enter) X(MetaLeft) X(MetaRight)             \
  X(ShiftLeft) X(ShiftRight) X(Space) X(Tab)                                   \
  /* Functional keys of Japanese and Korean keyboards */                       \
  X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5)          \
  X(NonConvert)                                                                \
  /* Control pad */                                                            \
  X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)             \
  /* Arrow pad */                                                              \
  X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)                           \
  /* Numpad */                                                                 \
  X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4)            \
  X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9)                       \
  X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry)           \
  X(NumpadComma) X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter)               \
  X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd) X(NumpadMemoryClear)         \
  X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract)           \
  X(NumpadMultiply) X(NumpadParenLeft) X(NumpadParenRight) X(NumpadStar)       \
  X(NumpadSubtract)                                                            \
  /* Function section */                                                       \
  X(Escape) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10)       \
  X(F11) X(F12) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) X(Pause)          \
  /* Media keys */                                                             \
  X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome)          \
  X(BrowserRefresh) X(BrowserSearch) X(BrowserStop) X(Eject) X(LaunchApp1)     \
  X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect) X(MediaStop)    \
  X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep)                    \
  X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp)             \
  /* Legacy modifier, process control and editing keys */                      \
  X(Hyper) X(Super) X(Turbo) X(Abort) X(Resume) X(Suspend)                     \
  X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo)  \
  /* Keys of international keyboards, and the special value */                 \
  X(Hiragana) X(Katakana) X(Unidentified)
// clang-format on

namespace hotkey {

enum class Code : std::uint16_t {
#define HOTKEY_CODE_ENUM(name) name,
  HOTKEY_CODES(HOTKEY_CODE_ENUM)
#undef HOTKEY_CODE_ENUM
};

inline constexpr std::size_t code_count = static_cast<std::size_t>(Code::Unidentified) + 1;

constexpr std::uint16_t position(Code code) { return static_cast<std::uint16_t>(code); }

// The code value's name, e.g. "Space".
std::string_view code_name(Code code);
// The key at `position`, or none past the end of the list.
std::optional<Code> code_at(std::uint16_t position);
// Exact code value names, compared without regard to case.
std::optional<Code> code_from_name(std::string_view name);

}  // namespace hotkey
