// The tray group: status-area icons by the page's id for them. The core
// keeps the ids, the bounds and each icon's state, and reduces pictures to
// the size a status area shows; the platform's icon only shows them.
#include <map>
#include <optional>

#include "commands/budgets.hpp"
#include "commands/group_support.hpp"
#include "commands/resources.hpp"
#include "image/image.hpp"
#include "menu/menu_commands.hpp"

namespace shell {

namespace {

constexpr std::size_t kMaxTrayId = 128;

class Tray final : public Resource {
 public:
  static constexpr std::string_view kKind = "tray icon";
  explicit Tray(std::unique_ptr<PlatformTray> icon) : icon_(std::move(icon)) {}
  std::string_view kind() const override { return kKind; }
  PlatformTray& icon() { return *icon_; }

  // Holding the menu keeps it alive while the icon shows it.
  void set_menu(std::shared_ptr<MenuObject> menu) {
    menu_ = std::move(menu);
    shown_.clear();
    if (!menu_) {
      icon_->set_menu(nullptr);
      return;
    }
    auto items = menu_->as_items();
    if (items) shown_ = std::move(*items);
    icon_->set_menu(&shown_);
  }

  // The menu shown in step with its object.
  void update_menu() {
    if (!menu_) return;
    auto items = menu_->as_items();
    if (!items || *items == shown_) return;
    shown_ = std::move(*items);
    icon_->set_menu(&shown_);
  }

  void set_visible(bool visible) {
    visible_ = visible;
    update_status();
  }
  void set_attention(bool attention) {
    attention_ = attention;
    update_status();
  }

 private:
  void update_status() {
    icon_->set_status(!visible_    ? TrayStatus::Hidden
                      : attention_ ? TrayStatus::Attention
                                   : TrayStatus::Shown);
  }

  std::unique_ptr<PlatformTray> icon_;
  std::shared_ptr<MenuObject> menu_;
  std::vector<MenuItem> shown_;
  bool visible_ = true;
  bool attention_ = false;
};

// Tray icons by the page's id for them; the resource table owns them.
// Those still waiting for the status area's answer are held here, by the
// id they take once placed: it is not free meanwhile, and they count
// towards the bound.
struct TrayIds {
  using ById =
      std::map<std::string, std::pair<ResourceTable::Id, std::weak_ptr<Tray>>, std::less<>>;
  ById by_id;
  std::map<std::string, std::unique_ptr<PlatformTray>, std::less<>> placing;
  unsigned next = 1;
};

// The icons still held: those released through the resource table go.
TrayIds& tray_ids(const AppHandle& app) {
  TrayIds& ids = *app.made_state<TrayIds>();
  std::erase_if(ids.by_id, [](const auto& kv) { return kv.second.second.expired(); });
  return ids;
}

// The entry that the argument "id" names, or the end.
Result<TrayIds::ById::iterator> named(const json& args, TrayIds& ids) {
  auto id = args::text(args, "id");
  if (!id) return std::unexpected(id.error());
  return ids.by_id.find(*id);
}

Result<std::shared_ptr<Tray>> tray_arg(const json& args, const AppHandle& app) {
  auto id = args::id(args, "tray");
  if (!id) return std::unexpected(id.error());
  return ResourceTable::of(app).get<Tray>(*id);
}

Result<> apply_image(Tray& tray, const json& args, bool attention, const AppHandle& app) {
  auto id = args::id(args, "image");
  if (!id) return std::unexpected(id.error());
  auto image = ResourceTable::of(app).get<Image>(*id);
  if (!image) return std::unexpected(image.error());
  // A status area shows a few dozen pixels; encoding a large picture would
  // hold the event loop up for seconds.
  const Image& i = **image;
  return tray.icon().set_picture(fit_picture(i.width(), i.height(), i.rgba(), kMaxTrayPictureSide),
                                 attention);
}

// A page menu or submenu under `rid`.
Result<std::shared_ptr<MenuObject>> menu_arg(const AppHandle& app, ResourceTable::Id rid) {
  auto found = ResourceTable::of(app).find(rid);
  if (!found) return std::unexpected(found.error());
  if (const auto* ref = dynamic_cast<const MenuRef*>(found->get())) {
    const auto type = ref->menu_object()->type();
    if (type == MenuObject::Type::Menu || type == MenuObject::Type::Submenu)
      return ref->menu_object();
  }
  return fail("resource " + std::to_string(rid) + " is " +
              ResourceTable::article((*found)->kind()) + ", not a menu");
}

Result<> apply_menu(Tray& tray, const json& args, const AppHandle& app) {
  auto id = args::optional_id(args, "menu");
  if (!id) return std::unexpected(id.error());
  if (!*id) {
    tray.set_menu(nullptr);
    return {};
  }
  auto menu = menu_arg(app, **id);
  if (!menu) return std::unexpected(menu.error());
  tray.set_menu(std::move(*menu));
  return {};
}

// Indicator hosts open the menu on a primary click themselves; no other
// behaviour can be asked of them.
Result<> check_left_click(bool menu_on_left_click) {
  if (menu_on_left_click) return {};
  return fail("on this desktop a left click on a tray icon always opens its menu");
}

using TrayFn = std::function<Result<json>(Tray&, const json& args, AppHandle& app)>;

void add(CommandRegistry& r, std::string_view name, TrayFn fn) {
  add_on_main(
      r, "tray", name,
      [fn = std::move(fn)](const json& args, const Caller&, AppHandle& app) -> Result<json> {
        auto tray = tray_arg(args, app);
        if (!tray) return std::unexpected(tray.error());
        return fn(**tray, args, app);
      });
}

Result<json> done(Result<> r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

// What tray.create asked for, read and checked before the icon is made.
struct TrayRequest {
  std::string name;
  std::optional<std::string> tooltip, title;
  json args;  // the image and the menu are looked up once the icon is placed
};

Result<TrayRequest> read_request(const json& args, AppHandle& app) {
  auto id = args::optional_text(args, "id");
  if (!id) return std::unexpected(id.error());
  auto tooltip = args::optional_text(args, "tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto title = args::optional_text(args, "title");
  if (!title) return std::unexpected(title.error());
  auto left_click = args::optional_boolean(args, "menu_on_left_click");
  if (!left_click) return std::unexpected(left_click.error());
  if (auto c = check_left_click(left_click->value_or(true)); !c) return std::unexpected(c.error());

  for (const auto* text : {&*tooltip, &*title}) {
    if (*text) {
      if (auto r = check_text_size("a tray icon's text", (*text)->size(), kMaxTrayTextBytes); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  TrayIds& ids = tray_ids(app);
  if (ids.by_id.size() + ids.placing.size() >= kMaxTrayIcons) {
    return fail("there may be at most " + std::to_string(kMaxTrayIcons) +
                " tray icons; remove one that is no longer needed");
  }
  const auto taken = [&](const std::string& n) {
    return ids.by_id.contains(n) || ids.placing.contains(n);
  };
  std::string name = id->value_or("");
  if (name.empty()) {
    do name = "tray-" + std::to_string(ids.next++);
    while (taken(name));
  }
  if (name.size() > kMaxTrayId)
    return fail("a tray icon id may have at most " + std::to_string(kMaxTrayId) + " bytes");
  if (ids.by_id.contains(name))
    return fail("a tray icon with the id '" + name + "' already exists");
  if (ids.placing.contains(name))
    return fail("a tray icon with the id '" + name + "' is still being made");
  return TrayRequest{std::move(name), std::move(*tooltip), std::move(*title), args};
}

// The icon of `request` once the status area has answered for it.
Result<json> finish_create(const TrayRequest& request, Result<> placed, AppHandle& app) {
  TrayIds& ids = tray_ids(app);
  auto held = ids.placing.extract(request.name);
  if (held.empty()) return fail("the tray icon '" + request.name + "' went before it was shown");
  if (!placed) return std::unexpected(placed.error());
  auto tray = std::make_shared<Tray>(std::move(held.mapped()));
  if (request.tooltip) tray->icon().set_tooltip(*request.tooltip);
  if (request.title) tray->icon().set_title(*request.title);
  if (args::find(request.args, "image")) {
    if (auto r = apply_image(*tray, request.args, false, app); !r)
      return std::unexpected(r.error());
  }
  if (auto r = apply_menu(*tray, request.args, app); !r) return std::unexpected(r.error());
  const auto rid = ResourceTable::of(app).add(tray);
  ids.by_id[request.name] = {rid, tray};
  return rid;
}

// Answered once the status area has: finding out can take a while, and
// the event loop goes on meanwhile.
void create(const json& args, AppHandle& app, Responder responder) {
  auto request = read_request(args, app);
  if (!request) return responder.reject(request.error().message);
  auto icon = runtime(app).make_tray(request->name);
  if (!icon) return responder.reject(icon.error().message);
  PlatformTray& waiting = **icon;
  tray_ids(app).placing.emplace(request->name, std::move(*icon));
  waiting.place([weak = WeakAppHandle(app), request = std::move(*request),
                 responder = std::make_shared<Responder>(std::move(responder))](Result<> placed) {
    // Without the application, the dropped responder answers.
    if (auto app = weak.lock()) responder->answer(finish_create(request, std::move(placed), *app));
  });
}

// A tooltip or title: absent means none; bounded like every text a page
// makes the shell hold.
Result<std::string> tray_text(const json& args, const char* key) {
  auto text = args::optional_text(args, key);
  if (!text) return std::unexpected(text.error());
  std::string value = text->value_or("");
  if (auto r = check_text_size("a tray icon's text", value.size(), kMaxTrayTextBytes); !r) {
    return std::unexpected(r.error());
  }
  return value;
}

}  // namespace

void update_tray_menus(const AppHandle& app) {
  for (const auto& [name, entry] : tray_ids(app).by_id) {
    if (auto tray = entry.second.lock()) tray->update_menu();
  }
}

void add_tray_commands(CommandRegistry& r) {
  add_deferred_on_main(r, "tray", "create",
                       [](const json& args, const Caller&, AppHandle& app, Responder responder) {
                         create(args, app, std::move(responder));
                       });
  add_on_main(r, "tray", "get",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                TrayIds& ids = tray_ids(app);
                auto it = named(args, ids);
                if (!it) return std::unexpected(it.error());
                if (*it == ids.by_id.end()) return json(nullptr);
                return (*it)->second.first;
              });
  add_on_main(r, "tray", "list", [](const json&, const Caller&, AppHandle& app) -> Result<json> {
    json out = json::array();
    for (const auto& [name, entry] : tray_ids(app).by_id)
      out.push_back({{"id", name}, {"tray", entry.first}});
    return out;
  });
  add_on_main(r, "tray", "remove",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                TrayIds& ids = tray_ids(app);
                auto it = named(args, ids);
                if (!it) return std::unexpected(it.error());
                if (*it == ids.by_id.end())
                  return fail("no tray icon with the id '" + args.at("id").get<std::string>() + "'");
                const auto rid = (*it)->second.first;
                ids.by_id.erase(*it);
                return done(ResourceTable::of(app).close(rid));
              });
  add(r, "set_image", [](Tray& tray, const json& args, AppHandle& app) {
    return done(apply_image(tray, args, false, app));
  });
  add(r, "set_attention_image", [](Tray& tray, const json& args, AppHandle& app) {
    return done(apply_image(tray, args, true, app));
  });
  add(r, "set_menu", [](Tray& tray, const json& args, AppHandle& app) {
    return done(apply_menu(tray, args, app));
  });
  add(r, "set_tooltip", [](Tray& tray, const json& args, AppHandle&) -> Result<json> {
    auto text = tray_text(args, "tooltip");
    if (!text) return std::unexpected(text.error());
    tray.icon().set_tooltip(*text);
    return json(nullptr);
  });
  add(r, "set_title", [](Tray& tray, const json& args, AppHandle&) -> Result<json> {
    auto text = tray_text(args, "title");
    if (!text) return std::unexpected(text.error());
    tray.icon().set_title(*text);
    return json(nullptr);
  });
  add(r, "set_visible", [](Tray& tray, const json& args, AppHandle&) -> Result<json> {
    auto visible = args::boolean(args, "visible");
    if (!visible) return std::unexpected(visible.error());
    tray.set_visible(*visible);
    return json(nullptr);
  });
  add(r, "set_attention", [](Tray& tray, const json& args, AppHandle&) -> Result<json> {
    auto attention = args::boolean(args, "attention");
    if (!attention) return std::unexpected(attention.error());
    tray.set_attention(*attention);
    return json(nullptr);
  });
  add(r, "set_menu_on_left_click", [](Tray&, const json& args, AppHandle&) -> Result<json> {
    auto on = args::boolean(args, "menu_on_left_click");
    if (!on) return std::unexpected(on.error());
    return done(check_left_click(*on));
  });
}

}  // namespace shell
