#include "toggle.hpp"

namespace mirovane {

namespace {

void show_and_focus(const shell::Window& window) {
  (void)window.show();
  (void)window.set_focus();
}

}  // namespace

void show_main_window(const shell::AppHandle& app) {
  if (auto window = app.window("main")) show_and_focus(*window);
}

void toggle_main_window(const shell::AppHandle& app) {
  // Looked up on every call: the window may have gone since the last one.
  auto window = app.window("main");
  if (!window) return;
  // A visibility that cannot be read counts as hidden: bringing the window
  // back is the harmless way to be wrong.
  const bool visible = window->is_visible().value_or(false);
  if (visible) {
    (void)window->hide();
    return;
  }
  show_and_focus(*window);
}

void ToggleHandler::operator()(const shell::AppHandle& app, const hotkey::Combination&,
                               const hotkey::Event& event) const {
  if (event.state == hotkey::KeyState::Released) return;
  toggle_main_window(app);
}

}  // namespace mirovane
