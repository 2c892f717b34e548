#pragma once
// The page's faces, prepared off the main thread while the first window is
// built: the UI's typeface for the engine's generic faces, and for the web
// processes a fontconfig configuration in which the families the page names
// and this system lacks are aliases of the faces the page falls back to.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fonts.hpp"
#include "shell/assets.hpp"

namespace shell::gtk {

struct PageFonts {
  std::optional<std::string> ui_family;
  // The folder the web processes' sandbox must see; none when their
  // environment names no configuration of this run's.
  std::optional<std::string> sandbox_folder;
};

class PageFontsWork {
 public:
  // Sets the web processes' configuration in the environment and reads
  // the page's style: to be called while the process has one thread. The
  // work needs nothing else: a start that fails may end the process, and
  // free what it was given, while the work goes on.
  static std::shared_ptr<PageFontsWork> begin(const AssetProvider& assets, bool with_aliases);
  // Reads fontconfig's configuration, then prepares the rest: on a worker.
  void run();
  // What run() prepared, waiting for it; prepared here when no worker did.
  const PageFonts& result();

 private:
  PageFontsWork(std::string css, std::optional<on_linux::PageFontConfig> config)
      : css_(std::move(css)), config_(std::move(config)) {}
  void prepare();

  const std::string css_;
  std::optional<on_linux::PageFontConfig> config_;
  std::once_flag once_;
  PageFonts result_;
};

}  // namespace shell::gtk
