/*
 * Keeps an application's menus as a forest of MenuObjects under one recursive mutex, which belongs
 * to their MenuRegistry. A parent owns its children through shared pointers and a child points
 * back with a plain pointer, which must be cleared when they part. The registry charges a budget
 * when an object is made, recharge adjusts it and the destructor refunds it. Page arguments come
 * in through menu_spec; as_menu_bar and as_items copy the tree out under the lock as plain values,
 * whose serials lead back to the objects through by_serial.
 */
#include "menu/menu_objects.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "commands/budgets.hpp"
#include "commands/command_args.hpp"
#include "image/image.hpp"

namespace shell {

namespace {

std::string_view type_name(MenuObject::Type type) {
  switch (type) {
    case MenuObject::Type::Menu:
      return "menu";
    case MenuObject::Type::Submenu:
      return "submenu";
    case MenuObject::Type::Item:
      return "menu item";
    case MenuObject::Type::Check:
      return "check item";
    case MenuObject::Type::Icon:
      return "icon item";
    case MenuObject::Type::Separator:
      return "separator";
  }
  return "menu object";
}

// Goes by the first letter alone, which suits the names above: "an icon item", "a submenu".
std::string article(std::string_view noun) {
  const bool vowel =
      !noun.empty() && std::string_view("aeiou").find(noun.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(noun);
}

// What one object costs in bytes: a 4-byte text, a 2-byte id and a 16 by 16 RGBA icon make 4 + 2 +
// 1024 = 1030. Each place that charges must count this way, or the refund would not match.
std::uint64_t bytes_of(const std::string& text, const std::string& id,
                       const std::optional<MenuIcon>& icon) {
  return text.size() + id.size() + (icon ? icon->rgba.size() : 0);
}

Result<> check_texts(const std::string& text, const std::string& id) {
  if (auto r = check_text_size("a menu text", text.size(), kMaxMenuTextBytes); !r) return r;
  return check_text_size("a menu id", id.size(), kMaxMenuTextBytes);
}

// Also decides what can be enabled or disabled. A submenu counts here but not in is_item, so it
// has a text but no accelerator or action.
bool has_text(MenuObject::Type t) {
  return t != MenuObject::Type::Menu && t != MenuObject::Type::Separator;
}

bool is_item(MenuObject::Type t) {
  return t == MenuObject::Type::Item || t == MenuObject::Type::Check || t == MenuObject::Type::Icon;
}

}  // namespace

// The shared registry pointer keeps the mutex and the budget alive for as long as an object
// exists, even if the application has let the registry go.
MenuObject::MenuObject(Spec spec, std::shared_ptr<MenuRegistry> registry, std::uint64_t serial)
    : type_(spec.type),
      registry_(std::move(registry)),
      serial_(serial),
      text_(std::move(spec.text)),
      id_(std::move(spec.id)),
      enabled_(spec.enabled),
      checked_(spec.checked),
      accelerator_(std::move(spec.accelerator)),
      icon_(std::move(spec.icon)),
      action_(spec.action) {}

MenuRegistry::MenuRegistry()
    : budget_("menu objects", "menu texts and icons", kMaxMenuObjects, kMaxMenuBytes,
              "release menus and items that are no longer needed") {}

MenuRegistry& MenuRegistry::of(const AppHandle& app) { return *app.made_state<MenuRegistry>(); }

// The caller must already have taken `bytes` from the budget; they are only noted here for the
// later refund. The map holds weak pointers, so being listed does not keep an object alive.
std::shared_ptr<MenuObject> MenuRegistry::enlist(MenuObject::Spec spec, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = next_++;
  std::shared_ptr<MenuObject> object(new MenuObject(std::move(spec), shared_from_this(), serial));
  object->charged_ = bytes;
  live_.emplace(serial, object);
  return object;
}

// Unlike create, this cannot refuse: text sizes are not checked and the budget is charged
// regardless.
std::shared_ptr<MenuObject> MenuRegistry::make(MenuObject::Spec spec) {
  const std::uint64_t bytes = bytes_of(spec.text, spec.id, spec.icon);
  budget_.take_always(1, bytes);
  return enlist(std::move(spec), bytes);
}

Result<std::shared_ptr<MenuObject>> MenuRegistry::create(MenuObject::Spec spec) {
  // Sizes are checked before the budget is touched, so a refused text leaves nothing charged.
  if (auto r = check_texts(spec.text, spec.id); !r) return std::unexpected(r.error());
  const std::uint64_t bytes = bytes_of(spec.text, spec.id, spec.icon);
  if (auto r = budget_.take(1, bytes); !r) return std::unexpected(r.error());
  return enlist(std::move(spec), bytes);
}

std::shared_ptr<MenuObject> MenuRegistry::by_serial(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  const auto it = live_.find(serial);
  // An entry can outlive its object briefly, between the last reference going and the destructor
  // erasing it; lock() then gives nullptr.
  return it == live_.end() ? nullptr : it->second.lock();
}

// One lock covers all objects of a registry, because walks go up to parents and down to children.
// It is recursive since append calls insert while holding it.
std::recursive_mutex& MenuObject::forest() const { return registry_->mutex_; }

// Settles only the difference: from 10 bytes to 25 takes 15 more, from 10 to 4 gives back 6. On
// failure the old charge stands, so callers must call this before they store the new value, and
// with the lock held.
Result<> MenuObject::recharge(std::uint64_t bytes) {
  if (bytes > charged_) {
    if (auto r = registry_->budget_.take(0, bytes - charged_); !r) return r;
  } else {
    registry_->budget_.give_back(0, charged_ - bytes);
  }
  charged_ = bytes;
  return {};
}

MenuObject::~MenuObject() {
  registry_->budget_.give_back(1, charged_);
  // The lock is left at the end of this body, before the members are destroyed. A child whose last
  // reference was in children_ therefore ends after that and takes the lock for itself.
  std::lock_guard lock(forest());
  registry_->live_.erase(serial_);
  // Children that the page still holds become free to go elsewhere.
  for (const auto& child : children_) child->parent_ = nullptr;
}

std::string_view MenuObject::kind() const { return type_name(type_); }

std::string MenuObject::id() const {
  std::lock_guard lock(forest());
  return id_;
}

std::string MenuObject::describe() const { return article(type_name(type_)); }

// Counts the submenus from this object up to the root, itself included; a plain menu adds nothing.
// In menu > A > B, the submenu B has depth 2. The caller holds the lock.
std::size_t MenuObject::depth() const {
  std::size_t d = 0;
  for (const MenuObject* o = this; o; o = o->parent_) {
    if (o->type_ == Type::Submenu) ++d;
  }
  return d;
}

// The number of submenu levels from here down: 0 for an item, 1 for a submenu without further
// submenus. The caller holds the lock.
std::size_t MenuObject::height() const {
  if (type_ != Type::Submenu) return 0;
  std::size_t below = 0;
  for (const auto& child : children_) below = std::max(below, child->height());
  return below + 1;
}

// Tells whether `child` may be added, without changing anything. It reads parent pointers, so the
// caller must hold the lock.
Result<> MenuObject::check_child(const MenuObject& child) const {
  if (!is_container()) return fail(describe() + " holds no items");
  if (child.type_ == Type::Menu) return fail("a menu cannot be put into another menu");
  // Another application's forest is under another lock.
  if (child.registry_ != registry_) return fail("the item belongs to another application");
  // Walking up from here is enough: a cycle can arise only if the child is this object or one of
  // its ancestors.
  for (const MenuObject* o = this; o; o = o->parent_) {
    if (o == &child) return fail("a submenu cannot be put into itself");
  }
  // One parent at a time, because parent_ has room for just one and the destructor and remove rely
  // on it.
  if (child.parent_) {
    return fail("the " + std::string(type_name(child.type_)) +
                " is in a menu already; remove it from there first");
  }
  // The whole subtree counts, not just its top: a container at depth 2 taking a submenu that holds
  // another submenu (height 2) comes to 4.
  if (depth() + child.height() > kMaxDepth) {
    return fail("submenus may be nested at most " + std::to_string(kMaxDepth) + " deep");
  }
  return {};
}

Result<> MenuObject::append(const std::shared_ptr<MenuObject>& child) {
  // Taken before the size is read, so no other thread can move the end before insert uses it.
  std::lock_guard lock(forest());
  return insert(child, children_.size());
}

Result<> MenuObject::insert(const std::shared_ptr<MenuObject>& child, std::size_t position) {
  std::lock_guard lock(forest());
  if (!child) return fail("no item to insert");
  if (auto r = check_child(*child); !r) return r;
  // A position equal to the size is allowed and appends.
  if (position > children_.size()) {
    return fail("position " + std::to_string(position) + " is past the end (the " +
                std::string(type_name(type_)) + " holds " + std::to_string(children_.size()) +
                " items)");
  }
  children_.insert(children_.begin() + std::ptrdiff_t(position), child);
  // Set after the vector has taken the child, so an insertion that throws leaves the child without
  // a parent.
  child->parent_ = this;
  return {};
}

Result<> MenuObject::remove(const std::shared_ptr<MenuObject>& child) {
  std::shared_ptr<MenuObject> gone;  // may end here, after the lock is left
  std::lock_guard lock(forest());
  if (!is_container()) return fail(describe() + " holds no items");
  // Compares pointers, so only this very object matches, not one with the same id or text. Only
  // direct children are searched.
  const auto it = std::ranges::find(children_, child);
  if (!child || it == children_.end()) {
    return fail("the item is not in this " + std::string(type_name(type_)));
  }
  // Moved out before the slot is erased, so the object is sure to be alive when its parent pointer
  // is cleared.
  gone = std::move(*it);
  children_.erase(it);
  gone->parent_ = nullptr;
  return {};
}

std::size_t MenuObject::size() const {
  std::lock_guard lock(forest());
  return children_.size();
}

// A kind without text gives an error and not an empty string, which is a valid text for an item.
Result<std::string> MenuObject::text() const {
  std::lock_guard lock(forest());
  if (!has_text(type_)) return fail(describe() + " has no text");
  return text_;
}

Result<> MenuObject::set_text(std::string text) {
  std::lock_guard lock(forest());
  if (!has_text(type_)) return fail(describe() + " has no text");
  if (auto r = check_text_size("a menu text", text.size(), kMaxMenuTextBytes); !r) return r;
  // Charged before the text is stored: if the budget refuses, the old text and the old charge both
  // stay.
  if (auto r = recharge(bytes_of(text, id_, icon_)); !r) return r;
  text_ = std::move(text);
  return {};
}

Result<bool> MenuObject::enabled() const {
  std::lock_guard lock(forest());
  if (!has_text(type_)) return fail(describe() + " cannot be enabled or disabled");
  return enabled_;
}

Result<> MenuObject::set_enabled(bool enabled) {
  std::lock_guard lock(forest());
  if (!has_text(type_)) return fail(describe() + " cannot be enabled or disabled");
  enabled_ = enabled;
  return {};
}

Result<bool> MenuObject::checked() const {
  std::lock_guard lock(forest());
  if (type_ != Type::Check) return fail(describe() + " has no checked state");
  return checked_;
}

// Changes the stored state only; telling a backend is left to the caller, as the menu commands do
// through their callback.
Result<> MenuObject::set_checked(bool checked) {
  std::lock_guard lock(forest());
  if (type_ != Type::Check) return fail(describe() + " has no checked state");
  checked_ = checked;
  return {};
}

Result<> MenuObject::set_accelerator(std::optional<Accelerator> accelerator) {
  std::lock_guard lock(forest());
  if (!is_item(type_)) return fail(describe() + " has no accelerator");
  // An empty optional removes the shortcut. Accelerators are not part of bytes_of, so the budget
  // needs no change.
  accelerator_ = std::move(accelerator);
  return {};
}

Result<> MenuObject::set_icon(std::optional<MenuIcon> icon) {
  std::lock_guard lock(forest());
  if (type_ != Type::Icon) return fail(describe() + " has no icon");
  // An empty icon counts as 0 bytes, so removing one gives its pixels back to the budget.
  if (auto r = recharge(bytes_of(text_, id_, icon)); !r) return r;
  icon_ = std::move(icon);
  return {};
}

// Copies this object and everything below it; the caller holds the lock, so the copy shows one
// moment. The recursion goes no deeper than the nesting that check_child allows.
MenuItem MenuObject::snapshot() const {
  MenuItem item;
  // The serial, not a pointer, goes with the copy, so a choice made after the object has ended is
  // simply not found.
  item.object = serial_;
  item.id = id_;
  item.title = text_;
  item.enabled = enabled_;
  switch (type_) {
    case Type::Separator:
      item.kind = MenuItem::Kind::Separator;
      break;
    case Type::Submenu:
      item.kind = MenuItem::Kind::Submenu;
      for (const auto& child : children_) item.items.push_back(child->snapshot());
      break;
    case Type::Check:
      item.kind = MenuItem::Kind::Check;
      item.checked = checked_;
      break;
    case Type::Icon:
      item.kind = MenuItem::Kind::Icon;
      item.icon = icon_;
      break;
    case Type::Menu:
    // These keep the kind that a new MenuItem starts with.
    case Type::Item:
      break;
  }
  if (is_item(type_)) {
    item.accelerator = accelerator_;
    item.action = action_;
  }
  return item;
}

// A bar needs a menu whose direct children are all submenus. This is checked here and not on
// insertion, because the same menu may hold plain items when it is read through as_items.
Result<Menu> MenuObject::as_menu_bar(const AboutInfo& about) const {
  std::lock_guard lock(forest());
  if (type_ != Type::Menu) return fail(describe() + " cannot be a menu bar; only a menu can");
  Menu menu;
  menu.id = id_;
  menu.about = about;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const MenuObject& child = *children_[i];
    if (child.type_ != Type::Submenu) {
      // The index counts from 0, as the positions given to insert do.
      return fail("a menu bar holds only submenus, and item " + std::to_string(i) + " is " +
                  child.describe());
    }
    MenuItem item = child.snapshot();
    // Moving is fine here: `item` is a copy made for this step, and the object keeps its own
    // values.
    menu.submenus.push_back(Submenu{std::move(item.id), std::move(item.title),
                                    std::move(item.items), item.enabled, item.object});
  }
  return menu;
}

Result<std::vector<MenuItem>> MenuObject::as_items() const {
  std::lock_guard lock(forest());
  if (!is_container()) return fail(describe() + " holds no items");
  std::vector<MenuItem> items;
  for (const auto& child : children_) items.push_back(child->snapshot());
  return items;
}

Result<std::shared_ptr<MenuObject>> find_menu_object(const ResourceTable& table,
                                                     ResourceTable::Id id) {
  // The entry only has to be a MenuRef, so a resource that wraps a menu object is found as well as
  // a plain one.
  auto ref = table.get<MenuRef>(id);
  if (!ref) return std::unexpected(ref.error());
  return (*ref)->menu_object();
}

// Page arguments.

Result<std::optional<Accelerator>> accelerator_arg(const nlohmann::json& args) {
  // Three outcomes: an error for a wrong type or an unreadable shortcut, an empty optional when
  // none is given, or the parsed shortcut.
  auto text = args::optional_text(args, "accelerator");
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Accelerator>{};
  auto accel = parse_accelerator(**text);
  if (!accel) return std::unexpected(accel.error());
  return std::optional<Accelerator>(std::move(*accel));
}

// Menus show icons at a few dozen pixels at most. Each item keeps its own
// copy, so a large picture is reduced first: a page cannot multiply one big
// image's memory by making many items of it.
constexpr std::uint32_t kMaxIconSide = 64;

MenuIcon icon_of(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  Pixels fitted = fit_picture(width, height, rgba, kMaxIconSide);
  return MenuIcon{fitted.width, fitted.height, std::move(fitted.rgba)};
}

Result<std::optional<MenuIcon>> icon_arg(const nlohmann::json& args, const ResourceTable& table) {
  auto rid = args::optional_id(args, "icon");
  if (!rid) return std::unexpected(rid.error());
  if (!*rid) return std::optional<MenuIcon>{};
  auto image = table.get<Image>(**rid);
  if (!image) return fail("argument 'icon': " + image.error().message);
  // The pixels as they are now; the page may release the image after.
  return std::optional<MenuIcon>(icon_of((*image)->width(), (*image)->height(), (*image)->rgba()));
}

// Reads the arguments in steps, and each kind returns once it has what it uses. Arguments beyond
// that point are not looked at, so an "accelerator" given for a submenu is ignored and not
// refused.
Result<MenuObject::Spec> menu_spec(MenuObject::Type type, const nlohmann::json& args,
                                   const ResourceTable& table) {
  using Type = MenuObject::Type;
  if (auto r = args::expect_object(args); !r) return std::unexpected(r.error());
  MenuObject::Spec spec;
  spec.type = type;
  if (type == Type::Separator) return spec;

  auto id = args::optional_text(args, "id");
  if (!id) return std::unexpected(id.error());
  spec.id = id->value_or("");
  if (type == Type::Menu) return spec;

  // Required for every kind that gets this far, unlike "id", which falls back to an empty string.
  auto text = args::text(args, "text");
  if (!text) return std::unexpected(text.error());
  spec.text = std::move(*text);
  auto enabled = args::optional_boolean(args, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  spec.enabled = enabled->value_or(true);
  if (type == Type::Submenu) return spec;

  auto accel = accelerator_arg(args);
  if (!accel) return std::unexpected(accel.error());
  spec.accelerator = std::move(*accel);
  if (type == Type::Check) {
    auto checked = args::optional_boolean(args, "checked");
    if (!checked) return std::unexpected(checked.error());
    spec.checked = checked->value_or(false);
  }
  if (type == Type::Icon) {
    auto icon = icon_arg(args, table);
    if (!icon) return std::unexpected(icon.error());
    spec.icon = std::move(*icon);
  }
  // Only plain items can name a standard action; check and icon items keep the spec's default. An
  // unknown name is an error, so a misspelt action does not become an item that does nothing.
  if (type == Type::Item) {
    auto action = args::optional_text(args, "action");
    if (!action) return std::unexpected(action.error());
    if (*action) {
      const auto named = action_from_name(**action);
      if (!named) return fail("argument 'action' names no standard action: '" + **action + "'");
      spec.action = *named;
    }
  }
  return spec;
}

}  // namespace shell
