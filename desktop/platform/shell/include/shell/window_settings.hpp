#pragma once
// What a window is made with. Apart from shell/config.hpp, which adds the
// rest of the application's description and the JSON value type with it.
#include <optional>
#include <string>
#include <variant>

#include "shell/url.hpp"

namespace shell {

// Where a window's web view starts: a path inside the application's own
// files, or an absolute URL.
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
using StartAddress = std::variant<AppPath, Url>;

enum class Theme { FollowSystem, Light, Dark };

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  StartAddress start = AppPath{"index.html"};
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool decorated = true;
  Theme theme = Theme::FollowSystem;
  // What the window shows from the moment it is mapped until its page has
  // drawn: the page's own background, so that no other colour flashes first.
  std::optional<std::string> placeholder_colour;
  bool always_on_top = false;
  bool always_below = false;
  bool on_all_workspaces = false;
  bool first_click_reaches_page = false;

  // Web view.
  bool shell_handles_file_drops = true;
  bool scripts_enabled = true;
  bool private_browsing = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> user_agent;
  bool web_inspector = false;

  bool operator==(const WindowSettings&) const = default;
};

}  // namespace shell
