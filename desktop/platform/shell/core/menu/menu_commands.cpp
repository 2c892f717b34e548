/*
 * Registers the "menu" commands and joins each to a MenuObject. A create command builds a spec
 * from the arguments, has the registry make the object, fills it if it is a container and only
 * then gives it a resource id. The other commands go through add, which finds the object by "rid",
 * runs a small function on it and reports the change. A failure at one step ends the command with
 * that error, and the change callback runs only after success.
 */
#include "menu/menu_commands.hpp"

#include <utility>
#include <vector>

#include "commands/command_args.hpp"

namespace shell {

namespace {

using nlohmann::json;
using Type = MenuObject::Type;

// Appends each of `rids` to `parent`; on a failure none of them stays.
Result<> append_all(const AppHandle& app, MenuObject& parent, const json& rids,
                    std::string_view key) {
  // Each append takes the menu lock for itself, so the list as a whole is not one step to other
  // threads. If ids 5 and 6 name free items, [5, 6, 5] appends two, fails on the third because 5
  // now has a parent, and then takes both out again.
  if (!rids.is_array()) {
    return fail("argument '" + std::string(key) + "' must be an array of resource ids");
  }
  std::vector<std::shared_ptr<MenuObject>> done;
  auto undo = [&] {
    for (const auto& child : done) (void)parent.remove(child);
  };
  for (const json& value : rids) {
    auto rid = resource_id(value, "argument '" + std::string(key) + "'");
    if (!rid) {
      undo();
      return std::unexpected(rid.error());
    }
    auto child = find_menu_object(ResourceTable::of(app), *rid);
    if (!child) {
      undo();
      return fail("argument '" + std::string(key) + "': " + child.error().message);
    }
    if (auto r = parent.append(*child); !r) {
      undo();
      return r;
    }
    done.push_back(std::move(*child));
  }
  return {};
}

// The returned function runs long after this call, so it holds its own copies of the type and the
// wrapper.
BuiltinCommand create(Type type, MenuWrap wrap) {
  return [type, wrap](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    ResourceTable& table = ResourceTable::of(app);
    auto spec = menu_spec(type, args, table);
    if (!spec) return std::unexpected(spec.error());
    auto made = MenuRegistry::of(app).create(std::move(*spec));
    if (!made) return std::unexpected(made.error());
    // From here a failure just drops the object: its destructor gives the budget back and frees
    // the children added so far. It has no resource id yet, so the page is left with nothing to
    // release.
    auto object = std::move(*made);
    if (type == Type::Menu || type == Type::Submenu) {
      if (const json* items = args::find(args, "items")) {
        if (auto r = append_all(app, *object, *items, "items"); !r)
          return std::unexpected(r.error());
      }
    }
    // No change is reported for a new object, since nothing contains it yet.
    if (wrap) return table.add(wrap(app, std::move(object)));
    return table.add(std::make_shared<MenuObjectResource>(std::move(object)));
  };
}

// A command on the object named by "rid"; `changes` says whether the
// backend must be told afterwards.
using ObjectFn = std::function<Result<json>(MenuObject&, const json& args, const AppHandle& app)>;

// The object is held by a shared pointer while `fn` runs, so releasing its id meanwhile cannot end
// it. `changed` may be empty, and it is called after `fn` has returned, never for a refused
// change.
void add(CommandRegistry& registry, std::string_view name, bool changes, const MenuChanged& changed,
         ObjectFn fn) {
  registry.add("menu", name,
               [changes, changed, fn = std::move(fn)](const json& args, const Caller&,
                                                      AppHandle& app) -> Result<json> {
                 auto rid = args::id(args, "rid");
                 if (!rid) return std::unexpected(rid.error());
                 auto object = find_menu_object(ResourceTable::of(app), *rid);
                 if (!object) return std::unexpected(object.error());
                 auto out = fn(**object, args, app);
                 if (out && changes && changed) changed(app);
                 return out;
               });
}

// Turns a getter's Result into the command's JSON answer; `done` below does the same for setters,
// which answer null.
template <class T>
Result<json> answer(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return json(std::move(*r));
}

Result<json> done(Result<> r) {
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

}  // namespace

Result<std::shared_ptr<MenuObject>> menu_object_arg(const AppHandle& app, const json& args,
                                                    std::string_view key) {
  auto rid = args::id(args, key);
  if (!rid) return std::unexpected(rid.error());
  return find_menu_object(ResourceTable::of(app), *rid);
}

void add_menu_object_commands(CommandRegistry& registry, MenuChanged changed, MenuWrap wrap) {
  registry.add("menu", "create_menu", create(Type::Menu, wrap));
  registry.add("menu", "create_submenu", create(Type::Submenu, wrap));
  registry.add("menu", "create_item", create(Type::Item, wrap));
  registry.add("menu", "create_check_item", create(Type::Check, wrap));
  registry.add("menu", "create_icon_item", create(Type::Icon, wrap));
  registry.add("menu", "create_separator", create(Type::Separator, wrap));

  add(registry, "append", true, changed, [](MenuObject& m, const json& args, const AppHandle& app) {
    const json* items = args::find(args, "items");
    const json* item = args::find(args, "item");
    // Both sides are equal when the two arguments are both given or both missing, and either case
    // is refused.
    if (!items == !item)
      return Result<json>(fail("give either argument 'item' or argument 'items'"));
    // A single item goes through the same path as a one-element array, but its errors name 'item'.
    return done(items ? append_all(app, m, *items, "items")
                      : append_all(app, m, json::array({*item}), "item"));
  });
  add(registry, "insert", true, changed, [](MenuObject& m, const json& args, const AppHandle& app) {
    auto child = menu_object_arg(app, args, "item");
    if (!child) return Result<json>(fail("argument 'item': " + child.error().message));
    // This bound only keeps the number in a range that converts to an index; insert compares it
    // with the real number of children.
    auto position = args::integer(args, "position", 0, std::int64_t(1) << 31);
    if (!position) return Result<json>(std::unexpected(position.error()));
    return done(m.insert(*child, std::size_t(*position)));
  });
  add(registry, "remove", true, changed, [](MenuObject& m, const json& args, const AppHandle& app) {
    auto child = menu_object_arg(app, args, "item");
    if (!child) return Result<json>(fail("argument 'item': " + child.error().message));
    // This only takes the item out of its parent. Its resource id stays in the table, so the page
    // can put it into another menu.
    return done(m.remove(*child));
  });

  // Commands that only read pass false, so they cause no refresh of the backend.
  add(registry, "text", false, changed,
      [](MenuObject& m, const json&, const AppHandle&) { return answer(m.text()); });
  add(registry, "set_text", true, changed, [](MenuObject& m, const json& args, const AppHandle&) {
    auto text = args::text(args, "text");
    if (!text) return Result<json>(std::unexpected(text.error()));
    return done(m.set_text(std::move(*text)));
  });
  add(registry, "is_enabled", false, changed,
      [](MenuObject& m, const json&, const AppHandle&) { return answer(m.enabled()); });
  add(registry, "set_enabled", true, changed,
      [](MenuObject& m, const json& args, const AppHandle&) {
        auto on = args::boolean(args, "enabled");
        if (!on) return Result<json>(std::unexpected(on.error()));
        return done(m.set_enabled(*on));
      });
  add(registry, "is_checked", false, changed,
      [](MenuObject& m, const json&, const AppHandle&) { return answer(m.checked()); });
  add(registry, "set_checked", true, changed,
      [](MenuObject& m, const json& args, const AppHandle&) {
        auto on = args::boolean(args, "checked");
        if (!on) return Result<json>(std::unexpected(on.error()));
        return done(m.set_checked(*on));
      });
  add(registry, "set_accelerator", true, changed,
      [](MenuObject& m, const json& args, const AppHandle&) {
        // Without the argument this yields an empty optional, which removes the shortcut; set_icon
        // treats a missing icon the same way.
        auto accel = accelerator_arg(args);
        if (!accel) return Result<json>(std::unexpected(accel.error()));
        return done(m.set_accelerator(std::move(*accel)));
      });
  add(registry, "set_icon", true, changed,
      [](MenuObject& m, const json& args, const AppHandle& app) {
        auto icon = icon_arg(args, ResourceTable::of(app));
        if (!icon) return Result<json>(std::unexpected(icon.error()));
        return done(m.set_icon(std::move(*icon)));
      });
}

}  // namespace shell
