#include "desktops.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace hotkey::desktops {

namespace {

// The stock configuration of each of these binds the combination itself
// (or does so in versions that Debian ships); each command works on a
// fresh profile, where the user has changed nothing yet, and on the
// running window manager.
constexpr std::array<KnownHold, 10> kHolds{{
    {"openbox", "Alt+Space", "its window menu",
     "mkdir -p ~/.config/openbox && { [ -e ~/.config/openbox/rc.xml ] || cp "
     "/etc/xdg/openbox/rc.xml ~/.config/openbox/; } && sed -i '/<keybind "
     "key=\"A-space\">/,/<\\/keybind>/d' ~/.config/openbox/rc.xml && openbox --reconfigure"},
    {"xfwm4", "Alt+Space", "its window menu",
     // Turning the user's own list on makes xfwm4 copy its defaults into it,
     // in a moment; the copy of Alt+Space is then removed.
     "xfconf-query -c xfce4-keyboard-shortcuts -n -t bool -p /xfwm4/custom/override -s true && "
     "sleep 2 && xfconf-query -c xfce4-keyboard-shortcuts -p '/xfwm4/custom/<Alt>space' -r"},
    {"fluxbox", "Alt+Space", "its window menu",
     "sed -i '/^Mod1 space /d' ~/.fluxbox/keys && kill -USR2 $(xprop -root _BLACKBOX_PID | awk "
     "'{print $3}')"},
    {"i3", "Alt+Space", "moving the focus between tiled and floating windows",
     "mkdir -p ~/.config/i3 && { [ -e ~/.config/i3/config ] || cp /etc/i3/config "
     "~/.config/i3/; } && sed -i 's/^bindsym Mod1+space /# &/' ~/.config/i3/config && i3-msg "
     "reload"},
    {"icewm", "Alt+Space", "its window menu",
     "mkdir -p ~/.icewm && echo 'KeyWinMenu=\"\"' >> ~/.icewm/preferences && icewm --restart"},
    {"awesome", "Alt+Space", "a command of its rc.lua",
     "sed -i '/\"Mod1\" *}, *\"space\"/d' ~/.config/awesome/rc.lua && awesome-client "
     "'awesome.restart()'"},
    {"metacity", "Alt+Space", "its window menu",
     "gsettings set org.gnome.desktop.wm.keybindings activate-window-menu \"[]\""},
    {"marco", "Alt+Space", "its window menu",
     "gsettings set org.mate.Marco.window-keybindings activate-window-menu disabled"},
    {"mutter", "Alt+Space", "its window menu",
     "gsettings set org.gnome.desktop.wm.keybindings activate-window-menu \"[]\""},
    {"kwin", "Alt+Space", "KRunner",
     "kwriteconfig5 --file kglobalshortcutsrc --group org.kde.krunner.desktop --key _launch "
     "'Alt+F2,Alt+F2,KRunner' && kquitapp5 kglobalaccel"},
}};

// What window managers call themselves on the display, by their short name.
struct Announcement {
  std::string_view prefix;  // lower case
  std::string_view name;
};
constexpr std::array<Announcement, 12> kAnnouncements{{
    {"openbox", "openbox"},
    {"xfwm4", "xfwm4"},
    {"fluxbox", "fluxbox"},
    {"i3", "i3"},
    {"icewm", "icewm"},
    {"awesome", "awesome"},
    {"metacity", "metacity"},
    {"marco", "marco"},
    {"mutter", "mutter"},
    {"gnome shell", "mutter"},
    {"kwin", "kwin"},
    {"gnome-shell", "mutter"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The first word of a name ("IceWM 3.3.1 (Linux)") or the whole of a
// two-word one ("GNOME Shell").
bool announces(std::string_view announced, std::string_view prefix) {
  if (!announced.starts_with(prefix)) return false;
  if (announced.size() == prefix.size()) return true;
  const char next = announced[prefix.size()];
  return next == ' ' || next == '(' || next == '-';
}

}  // namespace

std::span<const KnownHold> known_holds() { return kHolds; }

std::optional<std::string_view> window_manager_named(std::string_view announced) {
  const std::string name = lower(announced);
  for (const Announcement& a : kAnnouncements) {
    if (announces(name, a.prefix)) return a.name;
  }
  return std::nullopt;
}

std::string held_reason(const Combination& combination,
                        std::optional<std::string_view> announced) {
  const std::string keys = combination.to_string();
  std::optional<std::string_view> wm;
  if (announced && !announced->empty()) wm = window_manager_named(*announced);
  if (wm) {
    for (const KnownHold& hold : kHolds) {
      if (hold.window_manager == *wm && hold.combination == keys) {
        // X does not say who holds a grab: the window manager is the
        // likely one, not a certain one (the user may have freed it).
        return "another program holds " + keys + ", likely the window manager, " +
               std::string(hold.window_manager) + ", whose stock configuration binds it to " +
               std::string(hold.purpose) + "; free it with: " + std::string(hold.command);
      }
    }
  }
  std::string reason = "another program holds " + keys;
  if (announced && !announced->empty()) {
    reason += " (the window manager is " + std::string(wm ? *wm : *announced) +
              "; another client may hold it)";
  }
  return reason;
}

std::string bind_hint(std::string_view current_desktop, std::string_view command) {
  const std::string quoted(command);
  // Each entry of the list, most specific first, until one is known.
  std::string_view rest = current_desktop;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string desktop = lower(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (desktop == "gnome" || desktop == "gnome-classic" || desktop == "gnome-flashback" ||
        desktop == "ubuntu" || desktop == "unity") {
      return "GNOME: Settings > Keyboard > View and Customise Shortcuts > Custom Shortcuts > +, "
             "command: " +
             quoted;
    }
    if (desktop == "kde") {
      return "KDE: System Settings > Shortcuts > Add New > Command or Script, command: " + quoted;
    }
    if (desktop == "xfce") {
      return "Xfce: Settings > Keyboard > Application Shortcuts > Add, command: " + quoted;
    }
    if (desktop == "sway") {
      return "sway: add 'bindsym Mod4+space exec " + quoted +
             "' to ~/.config/sway/config, then run swaymsg reload";
    }
    if (desktop == "mate") {
      return "MATE: Control Center > Keyboard Shortcuts > Add, command: " + quoted;
    }
  }
  return "bind a key in your desktop's keyboard settings to the command: " + quoted;
}

}  // namespace hotkey::desktops
