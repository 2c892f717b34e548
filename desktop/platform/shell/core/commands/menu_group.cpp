// The menu group: menus and items that the page makes and changes, shown
// as a window's menu bar, as a pop-up menu or as a tray icon's menu.
#include <algorithm>
#include <map>

#include "commands/group_support.hpp"
#include "menu/menu_choice.hpp"
#include "menu/menu_commands.hpp"
#include "shell/context.hpp"

namespace shell {

namespace {

using Type = MenuObject::Type;

// Which page menus the windows show. Holding them keeps them alive after
// the page has released their ids.
struct Installed {
  std::shared_ptr<MenuObject> app;  // the bar, unless the active window has its own
  std::map<std::string, std::shared_ptr<MenuObject>, std::less<>> windows;
  std::shared_ptr<MenuObject> window_list;
  std::shared_ptr<MenuObject> help;
  bool refresh_queued = false;
};

// Main thread only.
Installed& installed(const AppHandle& app) { return *app.made_state<Installed>(); }

AboutInfo about_of(const AppHandle& app) {
  const PackageInfo& p = app.context().package;
  return AboutInfo{p.name, p.version.to_string(), std::nullopt, std::nullopt};
}

void queue_refresh(const AppHandle& app) {
  app.post([app] {
    Installed& state = installed(app);
    if (state.refresh_queued) return;
    state.refresh_queued = true;
    // After the calls that are waiting now, so that a run of changes is
    // shown once.
    runtime(app).post_idle([app] { show_page_menus(app); });
  });
}

// The object under `rid`, which must be of one of `types`.
Result<std::shared_ptr<MenuObject>> object_of_type(const AppHandle& app, const json& args,
                                                   std::initializer_list<Type> types,
                                                   const char* what) {
  auto rid = args::id(args, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto object = find_menu_object(ResourceTable::of(app), *rid);
  if (!object) return object;
  if (std::ranges::find(types, (*object)->type()) != types.end()) return object;
  return fail("resource " + std::to_string(*rid) + " is " +
              ResourceTable::article((*object)->kind()) + ", not " + what);
}

Result<json> set_app_menu(const json& args, const Caller&, AppHandle& app) {
  auto menu = object_of_type(app, args, {Type::Menu}, "a menu");
  if (!menu) return std::unexpected(menu.error());
  // Checked now, so that a menu that cannot be a bar is refused here.
  if (auto bar = (*menu)->as_menu_bar(about_of(app)); !bar) return std::unexpected(bar.error());
  installed(app).app = *menu;
  show_page_menus(app);
  return nullptr;
}

Result<json> set_window_menu(const json& args, const Caller& caller, AppHandle& app) {
  auto menu = object_of_type(app, args, {Type::Menu}, "a menu");
  if (!menu) return std::unexpected(menu.error());
  auto window = target_window(args, caller, app);
  if (!window) return std::unexpected(window.error());
  if (auto bar = (*menu)->as_menu_bar(about_of(app)); !bar) return std::unexpected(bar.error());
  installed(app).windows.insert_or_assign((*window)->label(), *menu);
  show_page_menus(app);
  return nullptr;
}

Result<json> popup(const json& args, const Caller& caller, AppHandle& app) {
  auto menu = object_of_type(app, args, {Type::Menu, Type::Submenu}, "a menu or submenu");
  if (!menu) return std::unexpected(menu.error());
  auto x = args::optional_number(args, "x", 0, 32767);
  if (!x) return std::unexpected(x.error());
  auto y = args::optional_number(args, "y", 0, 32767);
  if (!y) return std::unexpected(y.error());
  if (x->has_value() != y->has_value()) return fail("give both 'x' and 'y', or neither");
  auto items = (*menu)->as_items();
  if (!items) return std::unexpected(items.error());
  auto window = runtime(app).find_window(caller.window);
  if (!window) return fail("no window labelled '" + caller.window + "'");
  std::optional<Point> at;
  if (*x) at = Point{**x, **y};
  if (auto r = window->popup(*items, at); !r) return std::unexpected(r.error());
  return nullptr;
}

// The submenus that the system fills in: the window list gets an entry per
// open window; this platform adds nothing to the help menu, so choosing one
// is kept and changes nothing shown.
BuiltinCommand set_role(std::shared_ptr<MenuObject> Installed::*role) {
  return [role](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    auto submenu = object_of_type(app, args, {Type::Submenu}, "a submenu");
    if (!submenu) return std::unexpected(submenu.error());
    installed(app).*role = *submenu;
    show_page_menus(app);
    return nullptr;
  };
}

}  // namespace

// The application has one bar: the page's menu of the active window
// where it gave that window one, else the page's application menu. A
// menu that can no longer be a bar (the page put a plain item into it)
// leaves the bar as it was.
void show_page_menus(const AppHandle& app) {
  Installed& state = installed(app);
  state.refresh_queued = false;
  Runtime& rt = runtime(app);
  const std::uint64_t list = state.window_list ? state.window_list->serial() : 0;
  const auto windows = rt.open_windows();
  // A window's own menu goes with the window.
  std::erase_if(state.windows, [&](const auto& entry) {
    return std::ranges::none_of(windows, [&](const auto& w) { return w->label() == entry.first; });
  });
  const auto active = active_window(rt);
  const auto own = active ? state.windows.find(active->label()) : state.windows.end();
  const auto& root = own != state.windows.end() ? own->second : state.app;
  const Menu* shown = rt.menu_bar();
  std::optional<Menu> wanted;
  if (root) {
    if (auto bar = root->as_menu_bar(about_of(app))) wanted = std::move(*bar);
  }
  if (!wanted && shown) wanted = *shown;
  const bool changed = wanted && !(shown && *shown == *wanted && rt.menu_bar_window_list() == list);
  if (changed && rt.show_menu_bar(*wanted, list) && !shown) {
    // A bar that comes changes the windows' height around the same content.
    for (const auto& window : windows) {
      if (window->limits().min || window->limits().max) window->apply_limits(window->limits());
    }
  }
  update_tray_menus(app);
}

void window_focused_menus(const AppHandle& app) {
  // Only a window's own menu makes the bar depend on the focus.
  if (!installed(app).windows.empty()) queue_refresh(app);
}

void add_menu_commands(CommandRegistry& registry) {
  add_menu_object_commands(registry, queue_refresh);
  add_on_main(registry, "menu", "popup", popup);
  add_on_main(registry, "menu", "set_app_menu", set_app_menu);
  add_on_main(registry, "menu", "set_window_menu", set_window_menu);
  add_on_main(registry, "menu", "set_window_list_menu", set_role(&Installed::window_list));
  add_on_main(registry, "menu", "set_help_menu", set_role(&Installed::help));
}

}  // namespace shell
