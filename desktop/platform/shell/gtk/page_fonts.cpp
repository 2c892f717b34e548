#include "page_fonts.hpp"

#include <cstdio>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "page/font_aliases.hpp"
#include "startup_trace.hpp"

namespace shell::gtk {

namespace {

// The page's style: its style sheets, and the style elements of its
// documents.
std::string page_style(const AssetProvider& assets) {
  std::string css;
  for (const auto& [key, stored] : assets.entries()) {
    const bool sheet = key.ends_with(".css");
    if (!sheet && !key.ends_with(".html")) continue;
    auto bytes = assets.get(key);
    if (!bytes) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (sheet) {
      css.append(text).push_back('\n');
      continue;
    }
    for (std::size_t at = 0; (at = text.find("<style", at)) != std::string_view::npos;) {
      const std::size_t open = text.find('>', at);
      const std::size_t close = text.find("</style", at);
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
      css.append(text.substr(open + 1, close - open - 1)).push_back('\n');
      at = close;
    }
  }
  return css;
}

}  // namespace

std::shared_ptr<PageFontsWork> PageFontsWork::begin(const AssetProvider& assets,
                                                    bool with_aliases) {
  std::optional<on_linux::PageFontConfig> config;
  std::string css;
  if (with_aliases) {
    config = on_linux::begin_page_font_config(g_get_user_runtime_dir());
    if (config) css = page_style(assets);
  }
  return std::shared_ptr<PageFontsWork>(new PageFontsWork(std::move(css), std::move(config)));
}

void PageFontsWork::run() {
  std::call_once(once_, [this] { prepare(); });
}

const PageFonts& PageFontsWork::result() {
  run();
  return result_;
}

void PageFontsWork::prepare() {
  // The menu bar is the first text laid out, and the font configuration it
  // waits for (the configuration files and the font caches) takes a few
  // milliseconds before the window can map: read here first.
  FcInit();
  result_.ui_family = on_linux::find_ui_family();
  if (!config_) return;
  result_.sandbox_folder = config_->folder;
  // This process's configuration has no aliases (their file is written
  // after it was read): its answers are the system's.
  const auto stacks = font_stacks_in_css(css_);
  if (!stacks) return;
  const auto aliases = choose_font_aliases(*stacks, [&](const FontFamilyName& f) {
    return on_linux::engine_font_answer(f, result_.ui_family);
  });
  if (aliases.empty()) return;
  const auto written = on_linux::write_page_font_aliases(*config_, font_alias_rules(aliases));
  if (!written) {
    // The web processes read the system's configuration as it is.
    std::fprintf(stderr, "warning: the page's font aliases: %s\n", written.error().message.c_str());
    return;
  }
  if (*written) startup_mark("page fonts ready");
}

}  // namespace shell::gtk
