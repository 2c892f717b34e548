#pragma once
// The menu model: platform-neutral data that a backend renders.
#include <optional>
#include <string>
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

// A shortcut as written on a Mac keyboard; backends map Command to the
// platform's primary modifier.
struct Accelerator {
  bool command = false;
  bool shift = false;
  bool option = false;
  bool control = false;
  std::string key;  // "Q", "Z", "F", ...
  bool operator==(const Accelerator&) const = default;
};

struct AboutInfo {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;
  std::optional<std::string> authors;
  bool operator==(const AboutInfo&) const = default;
};

struct MenuItem {
  enum class Kind { Separator, Standard };
  Kind kind = Kind::Standard;
  std::string title;  // "&" marks the access key; "&&" is a literal "&"
  std::optional<Accelerator> accelerator;
  MenuAction action = MenuAction::None;
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;
};

struct Submenu {
  std::string id;
  std::string title;
  std::vector<MenuItem> items;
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

}  // namespace shell

namespace shell {

struct PackageInfo;

// The shell's standard menu bar for an application described by `package`.
Result<Menu> standard_menu(const PackageInfo& package);

}  // namespace shell
