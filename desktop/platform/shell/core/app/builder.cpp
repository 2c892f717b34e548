/*
 * Collects the parts of an application through setters that return the builder, so that calls
 * chain. Plugins and actions hold one entry per name; for the other settings the last call wins.
 */
#include <algorithm>

#include "shell/app.hpp"

namespace shell {

// The defaults make both hooks callable when none is given: setup succeeds and the handler answers
// false.
Builder::Builder()
    : setup_([](const AppHandle&) -> Result<> { return {}; }),
      handler_([](CommandCall&) { return false; }) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  const std::string name = plugin->name();
  // A plugin of the same name is replaced and moves to the end: adding A, B, A leaves B, A.
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::menu(MenuFactory factory) {
  menu_factory_ = std::move(factory);
  return *this;
}

Builder& Builder::default_menu(bool on) {
  default_menu_ = on;
  return *this;
}

Builder& Builder::activate_at_launch(bool on) {
  activate_at_launch_ = on;
  return *this;
}

Builder& Builder::on_reopen(ReopenHandler handler) {
  reopen_ = std::move(handler);
  return *this;
}

Builder& Builder::action(std::string name, ActionHandler handler) {
  // The comparison needs name, so it comes before the move below.
  std::erase_if(actions_, [&](const auto& a) { return a.first == name; });
  actions_.emplace_back(std::move(name), std::move(handler));
  return *this;
}

}  // namespace shell
