#include "page_fonts.hpp"

#include <cstdio>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include "page/font_aliases.hpp"
#include "startup_trace.hpp"

namespace shell::gtk {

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
