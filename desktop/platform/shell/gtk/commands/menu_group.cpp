// The menu group: menus and items that the page makes and changes (kept in
// the core), shown as a window's menu bar or as a pop-up menu.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "commands/commands.hpp"
#include "commands/menu_source.hpp"
#include "commands/support.hpp"
#include "gtk_app.hpp"
#include "menu_bar.hpp"
#include "menu_commands.hpp"
#include "window.hpp"

namespace shell::gtk {

namespace {

using Type = MenuObject::Type;

// Which page menus the windows show. Holding them keeps them alive after
// the page has released their ids.
struct Installed {
  std::shared_ptr<MenuObject> app;  // every window's bar, unless it has its own
  std::map<std::string, std::shared_ptr<MenuObject>, std::less<>> windows;
  std::shared_ptr<MenuObject> window_list;
  std::shared_ptr<MenuObject> help;
  bool refresh_queued = false;
};

// A menu or submenu as the table holds it: also a GTK menu for whoever
// shows it outside a window (a tray icon), made on first use and kept in
// step with every change.
class PageMenu final : public MenuSource, public MenuRef {
 public:
  PageMenu(GtkApp& app, std::shared_ptr<MenuObject> object)
      : app_(app), object_(std::move(object)) {}
  ~PageMenu() override {
    if (!menu_) return;
    live().erase(this);
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }

  std::string_view kind() const override { return object_->kind(); }
  const std::shared_ptr<MenuObject>& menu_object() const override { return object_; }

  GtkMenu* gtk_menu() override {
    if (!menu_) {
      menu_ = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
      live().insert(this);
      update();
    }
    return menu_;
  }

  void update() {
    auto items = object_->as_items();
    if (!items || *items == shown_) return;
    fill_menu(app_, nullptr, menu_, *items);
    shown_ = std::move(*items);
  }

  // Those that have made their GTK menu; main thread only.
  static std::set<PageMenu*>& live() {
    static std::set<PageMenu*> menus;
    return menus;
  }

 private:
  GtkApp& app_;
  std::shared_ptr<MenuObject> object_;
  GtkMenu* menu_ = nullptr;
  std::vector<MenuItem> shown_;
};

// Main thread only.
Installed& installed(const AppHandle& app) {
  auto state = app.state<Installed>();
  if (!state) {
    state = std::make_shared<Installed>();
    app.manage(state);
  }
  return *state;
}

AboutInfo about_of(const AppHandle& app) {
  const PackageInfo& p = app.context().package;
  return AboutInfo{p.name, p.version.to_string(), std::nullopt, std::nullopt};
}

// Brings every window's bar in step with the page menu it shows and with
// the window list's submenu. A menu that can no longer be a bar (the page
// put a plain item into it) leaves the bar as it was.
void refresh(const AppHandle& app) {
  Installed& state = installed(app);
  state.refresh_queued = false;
  const std::uint64_t list = state.window_list ? state.window_list->serial() : 0;
  const std::vector<Window> windows = app.windows();
  // A window's own menu goes with the window.
  std::erase_if(state.windows, [&](const auto& entry) {
    return std::ranges::none_of(windows, [&](const Window& w) { return w.label() == entry.first; });
  });
  for (const Window& handle : windows) {
    auto& window = dynamic_cast<ShellWindow&>(handle.backend());
    const auto own = state.windows.find(window.label());
    const auto& root = own != state.windows.end() ? own->second : state.app;
    const Menu* shown = shown_menu(window);
    std::optional<Menu> wanted;
    if (root) {
      if (auto bar = root->as_menu_bar(about_of(app))) wanted = std::move(*bar);
    }
    if (!wanted) {
      if (!shown) continue;
      wanted = *shown;
    }
    if (shown && *shown == *wanted && shown_window_list(window) == list) continue;
    (void)replace_menu_bar(window, *wanted, list);
  }
  for (PageMenu* menu : PageMenu::live()) menu->update();
}

void queue_refresh(const AppHandle& app) {
  app.post([app] {
    Installed& state = installed(app);
    if (state.refresh_queued) return;
    state.refresh_queued = true;
    // After the calls that are waiting now, so that a run of changes is
    // shown once.
    auto* copy = new AppHandle(app);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) {
          refresh(*static_cast<AppHandle*>(p));
          return G_SOURCE_REMOVE;
        },
        copy, [](gpointer p) { delete static_cast<AppHandle*>(p); });
  });
}

// The object under `rid`, which must be of one of `types`.
Result<std::shared_ptr<MenuObject>> object_of_type(const AppHandle& app, ResourceTable::Id rid,
                                                   std::initializer_list<Type> types,
                                                   const char* what) {
  auto object = find_menu_object(ResourceTable::of(app), rid);
  if (!object) return object;
  for (Type t : types) {
    if ((*object)->type() == t) return object;
  }
  const std::string_view kind = (*object)->kind();
  const bool vowel = std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return fail("resource " + std::to_string(rid) + " is " + (vowel ? "an " : "a ") +
              std::string(kind) + ", not " + what);
}

Result<std::shared_ptr<MenuObject>> object_of_type(const AppHandle& app, const json& args,
                                                   std::initializer_list<Type> types,
                                                   const char* what) {
  auto rid = args::id(args, "rid");
  if (!rid) return std::unexpected(rid.error());
  return object_of_type(app, *rid, types, what);
}

Result<json> set_app_menu(const json& args, const Caller&, AppHandle& app) {
  auto menu = object_of_type(app, args, {Type::Menu}, "a menu");
  if (!menu) return std::unexpected(menu.error());
  // Checked now, so that a menu that cannot be a bar is refused here.
  if (auto bar = (*menu)->as_menu_bar(about_of(app)); !bar) return std::unexpected(bar.error());
  installed(app).app = *menu;
  refresh(app);
  return nullptr;
}

Result<json> set_window_menu(const json& args, const Caller& caller, AppHandle& app) {
  auto menu = object_of_type(app, args, {Type::Menu}, "a menu");
  if (!menu) return std::unexpected(menu.error());
  auto window = target_shell_window(args, caller, app);
  if (!window) return std::unexpected(window.error());
  if (auto bar = (*menu)->as_menu_bar(about_of(app)); !bar) return std::unexpected(bar.error());
  installed(app).windows.insert_or_assign((*window)->label(), *menu);
  refresh(app);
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
  auto window = gtk_app(app).shell_window(caller.window);
  if (!window) return fail("no window labelled '" + caller.window + "'");
  std::optional<PopupPoint> at;
  if (*x) at = PopupPoint{**x, **y};
  if (auto r = popup_menu(*window, *items, at); !r) return std::unexpected(r.error());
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
    refresh(app);
    return nullptr;
  };
}

}  // namespace

void add_menu_commands(CommandRegistry& registry) {
  // A window made later shows the page's menu as the others do.
  on_menu_bar_attached([](ShellWindow& window) { refresh(window.app().handle()); });
  add_menu_object_commands(
      registry, queue_refresh,
      [](const AppHandle& app, std::shared_ptr<MenuObject> object) -> std::shared_ptr<Resource> {
        if (object->type() == Type::Menu || object->type() == Type::Submenu) {
          return std::make_shared<PageMenu>(gtk_app(app), std::move(object));
        }
        return std::make_shared<MenuObjectResource>(std::move(object));
      });
  add_on_main(registry, "menu", "popup", popup);
  add_on_main(registry, "menu", "set_app_menu", set_app_menu);
  add_on_main(registry, "menu", "set_window_menu", set_window_menu);
  add_on_main(registry, "menu", "set_window_list_menu", set_role(&Installed::window_list));
  add_on_main(registry, "menu", "set_help_menu", set_role(&Installed::help));
}

}  // namespace shell::gtk
