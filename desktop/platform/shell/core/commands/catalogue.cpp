/*
 * Holds the fixed table of built-in command names, grouped, each with a flag for whether it is
 * allowed by default. The table is built on first use and then shared: is_catalogued flattens it
 * into a set of full names, and default_allowed_commands filters a single group of it. Dispatching
 * relies on the set to tell names that belong to the shell from an application's own commands.
 */
#include <algorithm>
#include <set>

#include "shell/command.hpp"

namespace shell {

namespace {

// Reading state is allowed by default; changing the application, its
// windows or its web views from page script is not. The hot-key group
// belongs to the hot-key plug-in, which registers it; none of it is
// allowed by default, since only native code should take global keys.
constexpr bool Y = true;
// N does not forbid a command. It only keeps the name out of default_allowed_commands; a grant in
// the permission table can still allow it.
constexpr bool N = false;

// Each entry spells out its full name, group included, in the form the command registry builds
// from its two parts. The group is therefore written twice, and the two must agree:
// default_allowed_commands searches by the group's own name and never looks at the prefix. A
// command that is registered but missing here still runs if a grant covers it, yet it is never
// among the defaults. One that is listed but not registered is answered as not found, or as not
// allowed without a grant, and is not passed on to the application's handler.
std::vector<CatalogueGroup> make_catalogue() {
  return {
      {"app",
       {
           {"app.name", Y},
           {"app.version", Y},
           {"app.identifier", Y},
           {"app.package_kind", Y},
           {"app.shell_version", Y},
           {"app.supports_multiple_windows", Y},
           {"app.add_listener", Y},
           {"app.remove_listener", Y},
           {"app.hide", N},
           {"app.show", N},
           {"app.exit", N},
           {"app.default_window_icon", N},
           {"app.set_theme", N},
           {"app.set_dock_visibility", N},
           {"app.data_stores", N},
           {"app.remove_data_store", N},
       }},
      {"event",
       {
           {"event.listen", Y},
           {"event.unlisten", Y},
           {"event.emit", Y},
           {"event.emit_to", Y},
       }},
      {"window",
       {
           {"window.list", Y},
           {"window.scale_factor", Y},
           {"window.inner_position", Y},
           {"window.outer_position", Y},
           {"window.inner_size", Y},
           {"window.outer_size", Y},
           {"window.is_fullscreen", Y},
           {"window.is_minimized", Y},
           {"window.is_maximized", Y},
           {"window.is_focused", Y},
           {"window.is_decorated", Y},
           {"window.is_resizable", Y},
           {"window.is_maximizable", Y},
           {"window.is_minimizable", Y},
           {"window.is_closable", Y},
           {"window.is_visible", Y},
           {"window.is_enabled", Y},
           {"window.is_always_on_top", Y},
           {"window.title", Y},
           {"window.theme", Y},
           {"window.current_monitor", Y},
           {"window.primary_monitor", Y},
           {"window.monitors", Y},
           {"window.monitor_at_point", Y},
           {"window.cursor_position", Y},
           {"window.activity_name", Y},
           {"window.scene_identifier", Y},
           {"window.toggle_maximize", Y},
           {"window.show", N},
           {"window.hide", N},
           {"window.set_focus", N},
           {"window.close", N},
           {"window.destroy", N},
           {"window.minimize", N},
           {"window.unminimize", N},
           {"window.maximize", N},
           {"window.unmaximize", N},
           {"window.set_fullscreen", N},
           {"window.set_title", N},
           {"window.set_size", N},
           {"window.set_position", N},
           {"window.set_min_size", N},
           {"window.set_max_size", N},
           {"window.set_resizable", N},
           {"window.set_decorated", N},
           {"window.set_always_on_top", N},
           {"window.center", N},
           {"window.start_dragging", N},
       }},
      {"webview",
       {
           {"webview.list", Y},
           {"webview.position", Y},
           {"webview.size", Y},
           {"webview.toggle_inspector", Y},
           {"webview.create_webview_window", N},
           {"webview.set_focus", N},
           {"webview.show", N},
           {"webview.hide", N},
           {"webview.set_zoom", N},
           {"webview.set_background_colour", N},
           {"webview.print", N},
           {"webview.close", N},
       }},
      {"image",
       {
           {"image.from_rgba", Y},
           {"image.from_bytes", Y},
           {"image.from_path", Y},
           {"image.rgba", Y},
           {"image.size", Y},
       }},
      {"resources",
       {
           {"resources.close", Y},
       }},
      {"menu",
       {
           {"menu.create_menu", Y},
           {"menu.create_submenu", Y},
           {"menu.create_item", Y},
           {"menu.create_check_item", Y},
           {"menu.create_icon_item", Y},
           {"menu.create_separator", Y},
           {"menu.append", Y},
           {"menu.insert", Y},
           {"menu.remove", Y},
           {"menu.text", Y},
           {"menu.set_text", Y},
           {"menu.is_enabled", Y},
           {"menu.set_enabled", Y},
           {"menu.is_checked", Y},
           {"menu.set_checked", Y},
           {"menu.set_accelerator", Y},
           {"menu.set_icon", Y},
           {"menu.popup", Y},
           {"menu.set_app_menu", Y},
           {"menu.set_window_menu", Y},
           {"menu.set_window_list_menu", Y},
           {"menu.set_help_menu", Y},
       }},
      {"tray",
       {
           {"tray.create", Y},
           {"tray.get", Y},
           {"tray.list", Y},
           {"tray.remove", Y},
           {"tray.set_image", Y},
           {"tray.set_attention_image", Y},
           {"tray.set_menu", Y},
           {"tray.set_tooltip", Y},
           {"tray.set_title", Y},
           {"tray.set_visible", Y},
           {"tray.set_attention", Y},
           {"tray.set_menu_on_left_click", Y},
       }},
      {"path",
       {
           {"path.resolve_directory", Y},
           {"path.resolve", Y},
           {"path.normalize", Y},
           {"path.join", Y},
           {"path.dirname", Y},
           {"path.basename", Y},
           {"path.extname", Y},
           {"path.is_absolute", Y},
       }},
      {"hotkey",
       {
           {"hotkey.register", N},
           {"hotkey.register_all", N},
           {"hotkey.unregister", N},
           {"hotkey.unregister_all", N},
           {"hotkey.is_registered", N},
       }},
  };
}

}  // namespace

// The local static is initialised once, even when several threads make the first call together.
// The reference stays valid until the program's statics are destroyed, and as the table is const,
// nothing moves the names that others point to.
const std::vector<CatalogueGroup>& builtin_catalogue() {
  static const std::vector<CatalogueGroup> catalogue = make_catalogue();
  return catalogue;
}

// Tells whether the full name is in the table, whether or not anything is registered under it.
// "hotkey.register" is true even without the plug-in, so an application cannot take that name for
// a command of its own. The match is exact and case-sensitive, and a bare "register" is not found.
bool is_catalogued(std::string_view name) {
  // Filled by the first call and only searched afterwards. The set holds views, not copies, which
  // works because the names belong to a table that is never rebuilt.
  static const std::set<std::string_view, std::less<>> names = [] {
    std::set<std::string_view, std::less<>> out;
    for (const CatalogueGroup& group : builtin_catalogue()) {
      for (const CatalogueCommand& command : group.commands) out.insert(command.name);
    }
    return out;
  }();
  return names.contains(name);
}

// Gives the full names flagged Y in one group, in table order. For "webview" that is four: list,
// position, size and toggle_inspector, each with its "webview." prefix.
std::vector<std::string> default_allowed_commands(std::string_view group) {
  std::vector<std::string> names;
  const auto& catalogue = builtin_catalogue();
  const auto it = std::ranges::find(catalogue, group, &CatalogueGroup::name);
  // An unknown group gives an empty list, just as "hotkey" does, where every flag is N. A caller
  // cannot tell the two apart from the result.
  if (it == catalogue.end()) return names;
  for (const CatalogueCommand& command : it->commands) {
    // Names are copied into strings, so the caller owns the list and may change it without
    // touching the table.
    if (command.allowed_by_default) names.emplace_back(command.name);
  }
  return names;
}

}  // namespace shell
