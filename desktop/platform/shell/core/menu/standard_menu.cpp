/*
 * Builds the default menu bar from the bottom up, handing each piece to a MenuMaker and keeping
 * what it gives back. Items are made first, then the submenu around them, and the menu last, once
 * its six submenus exist. The first failure ends the build and its error goes to the caller. The
 * overload without a maker runs the same steps with a plain MenuMaker.
 */
#include <utility>

#include "shell/config.hpp"
#include "shell/menu.hpp"

namespace shell {

namespace {

// Without `accel` the item has no shortcut.
MenuItem item(std::string title, MenuAction action, std::optional<Accelerator> accel = {}) {
  MenuItem out;
  out.title = std::move(title);
  out.accelerator = std::move(accel);
  out.action = action;
  return out;
}

MenuItem separator() {
  MenuItem out;
  out.kind = MenuItem::Kind::Separator;
  return out;
}

// Modifiers beyond the command key; a call names just those it needs, as in {.shift = true}.
struct Mods {
  bool shift = false;
  bool option = false;
  bool control = false;
};

Accelerator cmd(std::string key, Mods mods = {}) {
  // The values are positional: command, shift, option, control, then the key. cmd("H", {.option =
  // true}) gives {true, false, true, false, "H"}.
  return Accelerator{true, mods.shift, mods.option, mods.control, std::move(key)};
}

// Makes each item through the maker, then the submenu; stops at the first
// failure.
Result<Submenu> make(MenuMaker& maker, std::string id, std::string title,
                     std::vector<MenuItem> items) {
  Submenu submenu{std::move(id), std::move(title), {}};
  for (MenuItem& i : items) {
    // The item is moved into the maker, so from here on only the returned one may be used.
    auto made = maker.make_item(std::move(i));
    if (!made) return std::unexpected(made.error());
    submenu.items.push_back(std::move(*made));
  }
  return maker.make_submenu(std::move(submenu));
}

}  // namespace

Result<Menu> standard_menu(const PackageInfo& package, MenuMaker& maker) {
  const std::string& name = package.name;

  // The Window and Help submenus are made first, since the system is told
  // about them by their identifiers; the bar lists them last.
  auto window =
      make(maker, kWindowMenuId, "Window",
           {item("&Minimize", MenuAction::Minimize, cmd("M")), item("Zoom", MenuAction::Zoom),
            separator(), item("C&lose Window", MenuAction::CloseWindow, cmd("W"))});
  // Each result is checked before the next submenu is made, and the dereferences at the end rely
  // on these checks.
  if (!window) return std::unexpected(window.error());
  // With no items the maker is asked for the submenu alone.
  auto help = make(maker, kHelpMenuId, "Help", {});
  if (!help) return std::unexpected(help.error());
  // The package name is the title and part of three items: "Notes" gives "About Notes", "Hide
  // Notes" and "Quit Notes".
  auto application = make(maker, "__application_menu__", name,
                          {item("About " + name, MenuAction::About), separator(),
                           item("Services", MenuAction::Services), separator(),
                           item("Hide " + name, MenuAction::Hide, cmd("H")),
                           item("Hide Others", MenuAction::HideOthers, cmd("H", {.option = true})),
                           separator(), item("Quit " + name, MenuAction::Quit, cmd("Q"))});
  if (!application) return std::unexpected(application.error());
  auto file = make(maker, "__file_menu__", "File",
                   {item("C&lose Window", MenuAction::CloseWindow, cmd("W"))});
  if (!file) return std::unexpected(file.error());
  auto edit =
      make(maker, "__edit_menu__", "Edit",
           {item("Undo", MenuAction::Undo, cmd("Z")),
            item("Redo", MenuAction::Redo, cmd("Z", {.shift = true})), separator(),
            item("Cu&t", MenuAction::Cut, cmd("X")), item("&Copy", MenuAction::Copy, cmd("C")),
            item("&Paste", MenuAction::Paste, cmd("V")),
            item("Select &All", MenuAction::SelectAll, cmd("A"))});
  if (!edit) return std::unexpected(edit.error());
  auto view =
      make(maker, "__view_menu__", "View",
           {item("Toggle Full Screen", MenuAction::ToggleFullScreen, cmd("F", {.control = true}))});
  if (!view) return std::unexpected(view.error());

  Menu menu;
  menu.id = "__standard_menu__";
  // Name and version only: the packaging settings carry no notice or
  // authors for the About panel, and it shows no icon of ours.
  menu.about = AboutInfo{name, package.version.to_string(), std::nullopt, std::nullopt};
  // This order is the one in the bar, whatever order the submenus were made in.
  menu.submenus = {std::move(*application), std::move(*file),   std::move(*edit),
                   std::move(*view),        std::move(*window), std::move(*help)};
  return maker.make_menu(std::move(menu));
}

// The maker is a local that ends with the call.
Result<Menu> standard_menu(const PackageInfo& package) {
  MenuMaker values;
  return standard_menu(package, values);
}

}  // namespace shell
