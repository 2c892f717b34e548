// What the service tells the user about the desktop: who holds a refused
// combination and how to free it, and how to bind a key to an action.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "desktops.hpp"

namespace {

using hotkey::Code;
using hotkey::Combination;
using hotkey::Modifier;
namespace desktops = hotkey::desktops;

// The combination that each listed window manager is expected to hold in its stock configuration,
// so most refusal cases use it.
const Combination kAltSpace{Modifier::Alt, Code::Space};

TEST(HotkeyDesktopsTest, WindowManagersByTheNameTheyAnnounce) {
  // The announced name must begin with a known name that ends at a word boundary: IceWM matches
  // with its version text after a space, while "i3bar" does not match i3. Several announced names
  // may share one entry, as "GNOME Shell" and "Mutter" do.
  const struct {
    const char* announced;
    const char* name;  // null: not one the table knows
  } cases[] = {
      {"Openbox", "openbox"},
      {"Xfwm4", "xfwm4"},
      {"Fluxbox", "fluxbox"},
      {"i3", "i3"},
      {"IceWM 3.3.1 (Linux 6.1.0-13-amd64/x86_64)", "icewm"},
      {"awesome", "awesome"},
      {"Metacity", "metacity"},
      {"Marco", "marco"},
      {"Mutter", "mutter"},
      {"Mutter (Muffin)", "mutter"},
      {"GNOME Shell", "mutter"},
      {"KWin", "kwin"},
      // Not a prefix of a longer word.
      {"Openboxer", nullptr},
      {"i3bar", nullptr},
      {"Weston WM", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto name = desktops::window_manager_named(c.announced);
    if (c.name == nullptr) {
      // The dereference in the message is evaluated only when the check fails, which is when a
      // name is present.
      EXPECT_FALSE(name) << c.announced << " -> " << *name;
    } else {
      ASSERT_TRUE(name) << c.announced;
      EXPECT_EQ(*name, c.name) << c.announced;
    }
  }
}

TEST(HotkeyDesktopsTest, EveryWindowManagerOnceWithACommand) {
  // The key joins window manager and combination, so one window manager may have several entries
  // as long as their combinations differ.
  std::set<std::string> seen;
  for (const auto& hold : desktops::known_holds()) {
    // insert reports false in second when the pair is already in the set, which marks a duplicate
    // entry.
    EXPECT_TRUE(seen.insert(std::string(hold.window_manager) + " " + std::string(hold.combination))
                    .second)
        << hold.window_manager;
    EXPECT_FALSE(hold.command.empty()) << hold.window_manager;
    EXPECT_FALSE(hold.purpose.empty()) << hold.window_manager;
    // The combination is written as the service writes it.
    auto parsed = hotkey::parse_combination(hold.combination);
    ASSERT_TRUE(parsed) << hold.combination;
    // Parsing alone would accept a variant such as "alt+space"; printing it back demands the exact
    // spelling used in the reports.
    EXPECT_EQ(parsed->to_string(), hold.combination);
    // A window manager announcing its own short name finds its entry.
    auto named = desktops::window_manager_named(hold.window_manager);
    ASSERT_TRUE(named) << hold.window_manager;
    EXPECT_EQ(*named, hold.window_manager);
  }
  // The loop above would pass on an empty table, so these ten are required by name. The lookup
  // text must be built just like the keys put into the set.
  for (const char* wm : {"openbox", "xfwm4", "fluxbox", "i3", "icewm", "awesome", "metacity", "marco",
                         "mutter", "kwin"}) {
    EXPECT_TRUE(seen.contains(std::string(wm) + " Alt+Space")) << wm;
  }
}

TEST(HotkeyDesktopsTest, WhoHoldsARefusedCombination) {
  // A command is offered only when the window manager is known and its entry covers this
  // combination. A known one that does not hold it is still named, by its short name, openbox and
  // not Openbox. An unknown one is quoted as announced, and an empty name reads the same as no
  // window manager.
  const struct {
    const char* name;
    Combination combination;
    std::optional<std::string_view> announced;
    std::string reason;
  } cases[] = {
      {"a known window manager",
       kAltSpace,
       "Openbox",
       "another program holds Alt+Space, likely the window manager, openbox, whose stock "
       "configuration binds it to its window menu; free it with: mkdir -p "
       "~/.config/openbox && { [ -e ~/.config/openbox/rc.xml ] || cp /etc/xdg/openbox/rc.xml "
       "~/.config/openbox/; } && sed -i '/<keybind key=\"A-space\">/,/<\\/keybind>/d' "
       "~/.config/openbox/rc.xml && openbox --reconfigure"},
      {"one of several names", kAltSpace, "GNOME Shell",
       "another program holds Alt+Space, likely the window manager, mutter, whose stock "
       "configuration binds it to its window menu; free it with: gsettings set "
       "org.gnome.desktop.wm.keybindings activate-window-menu \"[]\""},
      {"an unknown window manager", kAltSpace, "Weston WM",
       "another program holds Alt+Space (the window manager is Weston WM; another client may hold "
       "it)"},
      {"a combination the window manager is not known to hold",
       {Modifier::Control | Modifier::Alt, Code::KeyT},
       "Openbox",
       "another program holds Control+Alt+KeyT (the window manager is openbox; another client may "
       "hold it)"},
      {"no window manager", kAltSpace, std::nullopt, "another program holds Alt+Space"},
      {"a window manager without a name", kAltSpace, "", "another program holds Alt+Space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktops::held_reason(c.combination, c.announced), c.reason) << c.name;
  }
}

TEST(HotkeyDesktopsTest, BindHintByCurrentDesktop) {
  const std::string command = "gapplication action app.example.demo toggle";
  // The value is a colon-separated list, and unknown entries are passed over: "ubuntu:GNOME" and
  // "X-Generic:KDE" are settled by their second entry. With no known entry, or an empty value, the
  // general hint is given.
  const struct {
    const char* current_desktop;
    const char* starts;  // the desktop's own way
  } cases[] = {
      {"GNOME", "GNOME: Settings > Keyboard"},
      {"ubuntu:GNOME", "GNOME: Settings > Keyboard"},
      {"gnome-classic:GNOME", "GNOME: Settings > Keyboard"},
      {"KDE", "KDE: System Settings > Shortcuts"},
      {"XFCE", "Xfce: Settings > Keyboard > Application Shortcuts"},
      {"sway", "sway: add 'bindsym Mod4+space exec gapplication action app.example.demo toggle'"},
      {"MATE", "MATE: Control Center > Keyboard Shortcuts"},
      // An unknown first entry, a known one after it.
      {"X-Generic:KDE", "KDE: System Settings"},
      {"weston", "bind a key in your desktop's keyboard settings"},
      {"", "bind a key in your desktop's keyboard settings"},
  };
  for (const auto& c : cases) {
    const std::string hint = desktops::bind_hint(c.current_desktop, command);
    EXPECT_TRUE(hint.starts_with(c.starts)) << c.current_desktop << ": " << hint;
    // Whichever desktop is found, the hint must hold the whole command, so that the user can copy
    // it. The fallback hint is no exception.
    EXPECT_NE(hint.find(command), std::string::npos) << c.current_desktop << ": " << hint;
    // The hint has to stay on a single line.
    EXPECT_EQ(hint.find('\n'), std::string::npos) << c.current_desktop;
  }
}

// A file that cannot be opened gives an empty string and no exception, which is why the caller
// checks for empty text.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The man page writes '-' as "\-", '\' as "\e" and ' as "\(aq".
std::string unescape_roff(std::string text) {
  // A single pass from left to right never reads its own output again. Replacing one escape after
  // another over the whole text could join a decoded backslash with a following "-" and decode it
  // a second time.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // compare shortens the range at the end of the text, so a lone backslash there is not read
    // past but copied as it stands.
    if (text.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else if (text.compare(i, 2, "\\e") == 0) {
      out += '\\';
      ++i;
    } else if (text.compare(i, 4, "\\(aq") == 0) {
      out += '\'';
      // Three here and one from the loop step over the four characters of the escape.
      i += 3;
    } else if (text.compare(i, 2, "\\&") == 0) {
      // This escape prints nothing in roff, so it is dropped without output; left in place, it
      // would break the search for a command.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The README and the man page give the user the very commands of the report.
TEST(HotkeyDesktopsTest, DocumentsGiveTheSameCommands) {
  // The macro must be a string literal, since the path is joined to it by literal concatenation.
  const std::string readme = read_text(MIROVANE_SOURCE_DIR "/README.md");
  const std::string man = unescape_roff(read_text(MIROVANE_SOURCE_DIR "/desktop/packaging/mirovane.1"));
  // Without these two checks, an unreadable file would be reported as lacking every single
  // command.
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());
  for (const auto& hold : desktops::known_holds()) {
    const std::string command(hold.command);
    // The search is for the exact text, so a command wrapped over two lines in a document counts
    // as missing.
    EXPECT_NE(readme.find(command), std::string::npos) << "README.md lacks: " << command;
    EXPECT_NE(man.find(command), std::string::npos) << "mirovane.1 lacks: " << command;
  }
}

}  // namespace
