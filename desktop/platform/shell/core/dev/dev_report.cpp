/*
 * Composes the start-up report purely from the values passed in, without reading the environment.
 */
#include "dev/dev_report.hpp"

namespace shell {

std::string session_kind(bool x11_display, std::string_view wayland_display,
                         std::string_view session_type, std::string_view other) {
  // This test comes first, so the Wayland hints count only when the display is X11's.
  if (!x11_display) return std::string(other);
  if (!wayland_display.empty() || session_type == "wayland") return "Wayland through XWayland";
  return "X11";
}

std::string dev_report(const Context& context, std::string_view platform, std::string_view session) {
  std::string out = context.package.name + " " + context.package.version.to_string() +
                    " (development build) on " + std::string(platform) + ", " +
                    std::string(session) + " session\n";
  // Without a development address the report is just its first line.
  if (const auto& dev = context.config.build.dev_url) {
    out += "UI from the development server at " + dev->text + "\n";
  }
  return out;
}

}  // namespace shell
