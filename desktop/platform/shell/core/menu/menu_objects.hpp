#pragma once
// Menus, submenus and items that page script builds and holds by id.
//
// A menu is a root: it is shown as a menu bar or a pop-up and sits in no
// other menu. Submenus and items sit in at most one menu or submenu at a
// time, so the objects form a forest and no menu can hold itself. Every
// object carries a serial that rendered items point back to, so that a
// choice reaches the object even after the page has released its id.
//
// Objects belong to one application's registry: its serials, its budget
// and the lock over its forest.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/budgets.hpp"
#include "commands/resources.hpp"
#include "shell/menu.hpp"

namespace shell {

class MenuRegistry;

class MenuObject final : public std::enable_shared_from_this<MenuObject> {
 public:
  enum class Type { Menu, Submenu, Item, Check, Icon, Separator };
  // Submenus within submenus, counted from the menu.
  static constexpr std::size_t kMaxDepth = 16;

  struct Spec {
    Type type = Type::Item;
    std::string text;
    std::string id;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::optional<MenuIcon> icon;
    MenuAction action = MenuAction::None;
  };

  ~MenuObject();

  // "menu", "submenu", "menu item", "check item", "icon item", "separator"
  std::string_view kind() const;
  Type type() const { return type_; }
  std::uint64_t serial() const { return serial_; }
  std::string id() const;

  // Containers (menus and submenus).
  Result<> append(const std::shared_ptr<MenuObject>& child);
  Result<> insert(const std::shared_ptr<MenuObject>& child, std::size_t position);
  Result<> remove(const std::shared_ptr<MenuObject>& child);
  std::size_t size() const;

  Result<std::string> text() const;
  Result<> set_text(std::string text);
  Result<bool> enabled() const;
  Result<> set_enabled(bool enabled);
  Result<bool> checked() const;
  Result<> set_checked(bool checked);
  Result<> set_accelerator(std::optional<Accelerator> accelerator);
  Result<> set_icon(std::optional<MenuIcon> icon);

  // What a backend renders: a menu as a menu bar (submenus only), a menu
  // or submenu as a list of items.
  Result<Menu> as_menu_bar(const AboutInfo& about) const;
  Result<std::vector<MenuItem>> as_items() const;

 private:
  friend class MenuRegistry;
  MenuObject(Spec spec, std::shared_ptr<MenuRegistry> registry, std::uint64_t serial);
  std::recursive_mutex& forest() const;
  bool is_container() const { return type_ == Type::Menu || type_ == Type::Submenu; }
  Result<> check_child(const MenuObject& child) const;
  std::size_t depth() const;   // submenus above, counting this one
  std::size_t height() const;  // submenu levels below, counting this one
  MenuItem snapshot() const;
  std::string describe() const;
  // Takes or gives back budget for a change of the object's own bytes.
  Result<> recharge(std::uint64_t bytes);

  const Type type_;
  const std::shared_ptr<MenuRegistry> registry_;  // outlives its objects
  const std::uint64_t serial_;
  std::string text_;
  std::string id_;
  bool enabled_;
  bool checked_;
  std::optional<Accelerator> accelerator_;
  std::optional<MenuIcon> icon_;
  MenuAction action_;
  std::vector<std::shared_ptr<MenuObject>> children_;
  MenuObject* parent_ = nullptr;  // a parent keeps its children alive
  std::uint64_t charged_ = 0;     // its bytes, as the menu budget counts them
};

// One application's menu objects: their serials, the budget they share
// and the lock over them. Held by shared pointer, as the application's
// state store makes it; from any thread.
class MenuRegistry final : public std::enable_shared_from_this<MenuRegistry> {
 public:
  MenuRegistry();
  // The application's registry, made on first use.
  static MenuRegistry& of(const AppHandle& app);

  // An object that page script asks for: refused beyond the menu budgets.
  Result<std::shared_ptr<MenuObject>> create(MenuObject::Spec spec);
  // One that native code makes: counted, never refused.
  std::shared_ptr<MenuObject> make(MenuObject::Spec spec);
  // The live object with this serial, if any.
  std::shared_ptr<MenuObject> by_serial(std::uint64_t serial) const;

 private:
  friend class MenuObject;
  // Numbers and records one whose `bytes` the budget has already taken.
  std::shared_ptr<MenuObject> enlist(MenuObject::Spec spec, std::uint64_t bytes);

  // One lock for the whole forest: operations touch parents and children
  // together. Recursive, since dropping a child may end an object whose
  // destructor tidies up under the same lock.
  mutable std::recursive_mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::weak_ptr<MenuObject>> live_;
  // All its menu objects alive, whoever holds them.
  Budget budget_;
};

// What the resource table holds for a menu object: the table's reference
// goes when the page releases the id, the object when its menu lets go
// too. A backend may hold menus in a resource class of its own that also
// offers them in its own form; the core finds them through this interface.
class MenuRef {
 public:
  static constexpr std::string_view kKind = "menu or menu item";
  virtual ~MenuRef() = default;
  virtual const std::shared_ptr<MenuObject>& menu_object() const = 0;
};

class MenuObjectResource final : public Resource, public MenuRef {
 public:
  explicit MenuObjectResource(std::shared_ptr<MenuObject> object) : object_(std::move(object)) {}
  std::string_view kind() const override { return object_->kind(); }
  const std::shared_ptr<MenuObject>& menu_object() const override { return object_; }

 private:
  std::shared_ptr<MenuObject> object_;
};

// The menu object under `id`.
Result<std::shared_ptr<MenuObject>> find_menu_object(const ResourceTable& table,
                                                     ResourceTable::Id id);

// Page arguments: each reads its field of a call's arguments and says what
// is wrong with it. An icon is an image that the page holds.
Result<MenuObject::Spec> menu_spec(MenuObject::Type type, const nlohmann::json& args,
                                   const ResourceTable& table);
Result<std::optional<Accelerator>> accelerator_arg(const nlohmann::json& args);
Result<std::optional<MenuIcon>> icon_arg(const nlohmann::json& args, const ResourceTable& table);

}  // namespace shell
