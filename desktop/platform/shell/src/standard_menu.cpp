/*
 * Builds the default menu from the package's name and version. Small helpers make the items,
 * separators and accelerators; the submenus are built one by one and then moved into the menu in
 * the order they are listed.
 */
#include "shell/config.hpp"
#include "shell/menu.hpp"

namespace shell {

namespace {

MenuItem item(std::string title, MenuAction action, std::optional<Accelerator> accel = {}) {
  return MenuItem{MenuItem::Kind::Standard, std::move(title), std::move(accel), action, true};
}

// Has no title and no accelerator, and its action is None.
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, {}, {}, MenuAction::None, true}; }

// The flags are passed by position: cmd("Z", true) adds shift, cmd("H", false, true) adds option
// and cmd("F", false, false, true) adds control.
Accelerator cmd(std::string key, bool shift = false, bool option = false, bool control = false) {
  return Accelerator{true, shift, option, control, std::move(key)};
}

}  // namespace

// The package name appears as the application submenu's title and in its items: "Notes" gives
// "About Notes", "Hide Notes" and "Quit Notes".
Result<Menu> standard_menu(const PackageInfo& package) {
  const std::string& name = package.name;
  Menu menu;
  menu.id = "__standard_menu__";
  menu.about = AboutInfo{name, package.version.to_string(), std::nullopt, std::nullopt};

  // Made in this order; listed as application, File, Edit, View, Window, Help.
  Submenu window{kWindowMenuId, "Window",
                 {item("&Minimize", MenuAction::Minimize, cmd("M")),
                  item("Zoom", MenuAction::Zoom), separator(),
                  item("C&lose Window", MenuAction::CloseWindow, cmd("W"))}};
  // Starts without items but carries its own id, as the Window submenu does, so both can be told
  // apart from the rest by id.
  Submenu help{kHelpMenuId, "Help", {}};
  Submenu application{"__application_menu__", name,
                      {item("About " + name, MenuAction::About), separator(),
                       item("Services", MenuAction::Services), separator(),
                       item("Hide " + name, MenuAction::Hide, cmd("H")),
                       item("Hide Others", MenuAction::HideOthers, cmd("H", false, true)),
                       separator(), item("Quit " + name, MenuAction::Quit, cmd("Q"))}};
  // Closing the window is offered here and in the Window submenu, with the same action and
  // accelerator.
  Submenu file{"__file_menu__", "File", {item("C&lose Window", MenuAction::CloseWindow, cmd("W"))}};
  Submenu edit{"__edit_menu__", "Edit",
               {item("Undo", MenuAction::Undo, cmd("Z")),
                item("Redo", MenuAction::Redo, cmd("Z", true)), separator(),
                item("Cu&t", MenuAction::Cut, cmd("X")), item("&Copy", MenuAction::Copy, cmd("C")),
                item("&Paste", MenuAction::Paste, cmd("V")),
                item("Select &All", MenuAction::SelectAll, cmd("A"))}};
  Submenu view{"__view_menu__", "View",
               {item("Toggle Full Screen", MenuAction::ToggleFullScreen,
                     cmd("F", false, false, true))}};

  // The submenus are moved from here, so they must not be used after this statement.
  menu.submenus = {std::move(application), std::move(file), std::move(edit),
                   std::move(view),        std::move(window), std::move(help)};
  return menu;
}

}  // namespace shell
