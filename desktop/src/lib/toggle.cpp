#include "toggle.hpp"

namespace mirovane {

void ToggleHandler::operator()(const shell::AppHandle&, const hotkey::Combination&,
                               const hotkey::Event& event) const {
  if (event.state == hotkey::KeyState::Released) return;
  // Looked up on every press: the window may have gone since the last one.
  auto window = app_.window("main");
  if (!window) return;
  // A visibility that cannot be read counts as hidden: bringing the window
  // back is the harmless way to be wrong.
  const bool visible = window->is_visible().value_or(false);
  if (visible) {
    (void)window->hide();
    return;
  }
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace mirovane
