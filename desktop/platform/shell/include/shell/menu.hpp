#pragma once
// The menu model: platform-neutral data that a backend renders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// Standard actions performed by the system on the application or on the
// focused window and view.
enum class MenuAction {
  None,
  About,
  Services,
  Hide,
  HideOthers,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
};

// The action's name as pages write it ("select_all"); None has none.
std::string_view action_name(MenuAction action);
std::optional<MenuAction> action_from_name(std::string_view name);

// A shortcut as written on a Mac keyboard; backends map Command to the
// platform's primary modifier.
struct Accelerator {
  bool command = false;
  bool shift = false;
  bool option = false;
  bool control = false;
  std::string key;  // "Q", "Z", "F", "F11", "Space", ...
  bool operator==(const Accelerator&) const = default;
};

// Reads "Command+Shift+Z": modifiers (Command/Cmd, Control/Ctrl,
// Option/Alt, Shift) and one key, joined by "+", in any case.
Result<Accelerator> parse_accelerator(std::string_view text);
// The key's canonical name ("a" -> "A", "esc" -> "Escape"), if it is one
// that accelerators may use.
std::optional<std::string> canonical_key(std::string_view name);

// The same shortcut on a PC keyboard: Command is Control there, the Mac's
// Control is Super, Option is Alt.
struct KeyChord {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  bool operator==(const KeyChord&) const = default;
};
KeyChord pc_chord(const Accelerator& accelerator);

struct AboutInfo {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;
  std::optional<std::string> authors;
  bool operator==(const AboutInfo&) const = default;
};

// An item's picture: straight RGBA, row by row.
struct MenuIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const MenuIcon&) const = default;
};

struct MenuItem {
  enum class Kind { Separator, Standard, Check, Icon, Submenu };
  Kind kind = Kind::Standard;
  std::string title;  // "&" marks the access key; "&&" is a literal "&"
  std::optional<Accelerator> accelerator;
  MenuAction action = MenuAction::None;
  bool enabled = true;
  // Chosen by the page; an item that has one reports its activation.
  std::string id;
  bool checked = false;          // Check
  std::optional<MenuIcon> icon;  // Icon
  std::vector<MenuItem> items;   // Submenu
  // The page object the item was made from; 0 for menus made natively.
  std::uint64_t object = 0;
  bool operator==(const MenuItem&) const = default;
};

struct Submenu {
  std::string id;
  std::string title;
  std::vector<MenuItem> items;
  bool enabled = true;
  std::uint64_t object = 0;
  bool operator==(const Submenu&) const = default;
};

struct Menu {
  std::string id;
  std::vector<Submenu> submenus;
  AboutInfo about;
  bool operator==(const Menu&) const = default;
};

inline constexpr const char* kWindowMenuId = "__window_menu__";
inline constexpr const char* kHelpMenuId = "__help_menu__";

// Makes a menu's parts one at a time, in the order in which they are
// created: each item of a submenu, then the submenu, and at the end the
// menu bar. A backend that creates system objects part by part hooks in
// here; the first failure stops the making.
class MenuMaker {
 public:
  virtual ~MenuMaker() = default;
  virtual Result<MenuItem> make_item(MenuItem item) { return item; }
  virtual Result<Submenu> make_submenu(Submenu submenu) { return submenu; }
  virtual Result<Menu> make_menu(Menu menu) { return menu; }
};

}  // namespace shell

namespace shell {

struct PackageInfo;

// The shell's standard menu bar for an application described by `package`.
Result<Menu> standard_menu(const PackageInfo& package);
Result<Menu> standard_menu(const PackageInfo& package, MenuMaker& maker);

}  // namespace shell
