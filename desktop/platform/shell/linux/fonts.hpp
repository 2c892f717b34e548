#pragma once
// What fontconfig says of this system's faces, and the UI's face chosen
// from it (the choice is the core's, choose_ui_family); the page's
// missing families as the web processes' fontconfig is told of them (the
// choice is the core's, choose_font_aliases).
#include <optional>
#include <string>
#include <string_view>

#include "page/font_aliases.hpp"
#include "shell/result.hpp"

namespace shell::on_linux {

std::optional<std::string> find_ui_family();

// What the engine draws for one entry of a font stack, by the rule it
// applies to fontconfig's answer (the current configuration's): a family
// is drawn with the face fontconfig matches when that face's family is the
// first family after the configuration's substitutions, or strongly
// aliased to it; otherwise the next entry is tried. sans-serif is drawn
// with `sans_serif`, the family the engine was given for it; the other
// generics are the engine's own.
FontAnswer engine_font_answer(const FontFamilyName& entry,
                              const std::optional<std::string>& sans_serif);

// This run's fontconfig configuration for the web processes: the system's,
// and before it a file of aliases written later, which it goes without
// until then.
struct PageFontConfig {
  std::string folder;   // to be seen by the sandbox
  std::string config;   // what FONTCONFIG_FILE names
  std::string aliases;  // written by write_page_font_aliases
};

// Makes the files in a folder of this run in `runtime_dir` and names the
// configuration in FONTCONFIG_FILE. Nothing, and the environment as it
// was, when any of it cannot be made, or the user chose a configuration. Runs while the process has
// one thread (it sets the environment), before fontconfig is first used.
std::optional<PageFontConfig> begin_page_font_config(const std::string& runtime_dir);

// Writes `rules` (font_alias_rules) as the aliases, whole or not at all:
// true when written, false when the process ended first and took the
// folder with it (nothing to say then).
Result<bool> write_page_font_aliases(const PageFontConfig& config, std::string_view rules);

}  // namespace shell::on_linux
