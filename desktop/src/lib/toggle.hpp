#pragma once
// The main window's toggle hot-key, Alt+Space.
#include "hotkey/combination.hpp"
#include "hotkey/service.hpp"
#include "shell/app_handle.hpp"

namespace mirovane {

inline constexpr hotkey::Combination toggle_combination{hotkey::Modifier::Alt, hotkey::Code::Space};
// How desktops that list their shortcuts name it.
inline constexpr const char* toggle_description = "Mirovane 창 보이기·숨기기";

// Shows the main window, in front and with the focus, whether it was
// hidden, minimised or on screen already. Reports nothing.
void show_main_window(const shell::AppHandle& app);

// Hides the main window when it is on screen; otherwise shows it as above.
void toggle_main_window(const shell::AppHandle& app);

// The hot-key's handler: toggles the main window of the application it is
// called for, on presses only. It holds no handle on the application,
// which holds it.
struct ToggleHandler {
  void operator()(const shell::AppHandle& app, const hotkey::Combination& combination,
                  const hotkey::Event& event) const;
};

}  // namespace mirovane
