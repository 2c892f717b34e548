// The web processes' font configuration on this system's fontconfig: each
// family the page names that this system lacks is drawn, at every weight,
// slant and size, with the very face (and rendering) the page's stack drew
// without the aliases; every other family as before.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "asset_provider.hpp"
#include "fonts.hpp"
#include "kept_folders.hpp"
#include "page/font_aliases.hpp"

namespace {

using namespace shell;

struct ConfigFree {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Config = std::unique_ptr<FcConfig, ConfigFree>;
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

Config load(const std::string& file) {
  Config c(FcConfigCreate());
  if (!c ||
      !FcConfigParseAndLoad(c.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(c.get())) {
    return nullptr;
  }
  return c;
}

struct Drawn {
  std::string family_asked;  // first after the configuration's substitutions
  std::string face;          // what is drawn, and how
  std::string family_matched;
};

std::string string_of(const FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, 0, &s) == FcResultMatch ? reinterpret_cast<const char*>(s)
                                                               : "";
}

// One look-up as the engine makes it.
Drawn look_up(FcConfig* config, const std::string& family, int weight, int slant, double size) {
  Pattern p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(p.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(p.get(), FC_SLANT, slant);
  FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, size);
  FcConfigSubstitute(config, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  Drawn out;
  out.family_asked = string_of(p.get(), FC_FAMILY);
  FcResult result;
  Pattern match(FcFontMatch(config, p.get(), &result));
  if (!match) return out;
  out.family_matched = string_of(match.get(), FC_FAMILY);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> drawn(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_EMBOLDEN, FC_MATRIX, FC_HINTING,
                       FC_HINT_STYLE, FC_AUTOHINT, FC_ANTIALIAS, FC_RGBA, FC_LCD_FILTER,
                       FC_PIXEL_SIZE, static_cast<char*>(nullptr)),
      FcObjectSetDestroy);
  Pattern filtered(FcPatternFilter(match.get(), drawn.get()));
  FcChar8* text = FcNameUnparse(filtered.get());
  out.face = reinterpret_cast<const char*>(text);
  FcStrFree(text);
  return out;
}

std::string page_css() { return page_style(*mirovane::embedded_assets()); }

class PageFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/page-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    runtime_ = dir;
    // The system's configuration, as the application finds it.
    unsetenv("FONTCONFIG_FILE");
  }
  void TearDown() override {
    unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove_all(runtime_);
  }
  std::string runtime_;
  const std::string system_ = "/etc/fonts/fonts.conf";
};

TEST_F(PageFonts, MissingFamiliesDrawTheFacesTheirStacksFellBackTo) {
  ASSERT_TRUE(FcInit());
  const auto ui = on_linux::find_ui_family();
  const auto stacks = font_stacks_in_css(page_css());
  ASSERT_TRUE(stacks);
  ASSERT_FALSE(stacks->empty());
  auto answer = [&](const FontFamilyName& f) { return on_linux::engine_font_answer(f, ui); };
  const auto aliases = choose_font_aliases(*stacks, answer);
  // This machine has neither of the body's named faces.
  auto aliased = [&](const std::string& name) {
    for (const auto& a : aliases)
      if (a.family == name) return std::optional(a.face);
    return std::optional<std::string>();
  };
  EXPECT_EQ(aliased("Pretendard"), "Noto Sans CJK KR");
  EXPECT_EQ(aliased("Apple SD Gothic Neo"), "Noto Sans CJK KR");
  EXPECT_FALSE(aliased("Arial")) << "installed through its metric alias: drawn as it is";

  const auto config = on_linux::begin_page_font_config(runtime_);
  ASSERT_TRUE(config);
  EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), config->config.c_str());
  const auto written = on_linux::write_page_font_aliases(*config, font_alias_rules(aliases));
  ASSERT_TRUE(written && *written);
  Config with(load(config->config));
  ASSERT_TRUE(with);
  Config without(load(system_));
  ASSERT_TRUE(without);

  for (const FontStack& stack : *stacks) {
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (stack[i].generic) continue;
      const std::string& family = stack[i].name;
      // What the stack fell back to: the next entry the engine draws.
      std::optional<std::string> fallback;
      for (std::size_t j = i + 1; j < stack.size() && !fallback; ++j) {
        const FontAnswer a = answer(stack[j]);
        if (a.kind == FontAnswer::Kind::Unknown) break;
        if (a.kind == FontAnswer::Kind::Face) fallback = stack[j].generic ? *ui : stack[j].name;
      }
      for (int weight : {400, 500, 600, 700}) {
        for (int slant : {FC_SLANT_ROMAN, FC_SLANT_ITALIC}) {
          for (double size : {12.0, 14.0, 16.0, 18.0}) {
            SCOPED_TRACE(family + " " + std::to_string(weight) + " " + std::to_string(slant) + " " +
                         std::to_string(size));
            const Drawn after = look_up(with.get(), family, weight, slant, size);
            if (const auto face = aliased(family)) {
              ASSERT_TRUE(fallback);
              const Drawn before = look_up(without.get(), *fallback, weight, slant, size);
              // The engine takes the first family's face now...
              EXPECT_EQ(after.family_asked, *face);
              EXPECT_EQ(after.family_matched, *face);
              // ...and it is the one drawn before, drawn the same way.
              EXPECT_EQ(after.face, before.face);
            } else {
              const Drawn before = look_up(without.get(), family, weight, slant, size);
              EXPECT_EQ(after.family_asked, before.family_asked);
              EXPECT_EQ(after.face, before.face);
            }
          }
        }
      }
    }
  }
}

TEST_F(PageFonts, WithoutTheAliasesTheConfigurationIsTheSystems) {
  const auto config = on_linux::begin_page_font_config(runtime_);
  ASSERT_TRUE(config);
  // Never written (or not yet): the web processes read the system's.
  Config with(load(config->config));
  ASSERT_TRUE(with);
  Config without(load(system_));
  ASSERT_TRUE(without);
  for (const char* family :
       {"Pretendard", "Arial", "sans-serif", "Noto Sans CJK KR", "monospace"}) {
    SCOPED_TRACE(family);
    const Drawn a = look_up(with.get(), family, 400, FC_SLANT_ROMAN, 16);
    const Drawn b = look_up(without.get(), family, 400, FC_SLANT_ROMAN, 16);
    EXPECT_EQ(a.family_asked, b.family_asked);
    EXPECT_EQ(a.face, b.face);
  }
}

TEST_F(PageFonts, AliasesFontconfigCannotReadAreNotWritten) {
  // A family name no XML document may hold: fontconfig would drop the
  // whole configuration, the system's with it.
  const auto config = on_linux::begin_page_font_config(runtime_);
  ASSERT_TRUE(config);
  EXPECT_FALSE(on_linux::write_page_font_aliases(
      *config, font_alias_rules({{"Odd\x01Name", "Noto Sans CJK KR"}})));
  EXPECT_FALSE(std::filesystem::exists(config->aliases));
  EXPECT_EQ(std::filesystem::directory_iterator(config->folder)->path(), config->config)
      << "nothing else left in the folder";
  Config with(load(config->config));
  ASSERT_TRUE(with);
  Config without(load(system_));
  const Drawn a = look_up(with.get(), "Pretendard", 400, FC_SLANT_ROMAN, 16);
  const Drawn b = look_up(without.get(), "Pretendard", 400, FC_SLANT_ROMAN, 16);
  EXPECT_EQ(a.face, b.face);
}

TEST_F(PageFonts, AliasesAfterTheEndAreNotWrittenAndNoFault) {
  // A launch that hands over ends while the fonts thread still works.
  const auto config = on_linux::begin_page_font_config(runtime_);
  ASSERT_TRUE(config);
  posix::remove_kept_folders(runtime_, -1);
  const auto written =
      on_linux::write_page_font_aliases(*config, font_alias_rules({{"Pretendard", "Noto Sans CJK KR"}}));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_FALSE(*written);
  EXPECT_FALSE(std::filesystem::exists(config->folder));
}

TEST_F(PageFonts, NoFolderNoConfiguration) {
  // A runtime directory that cannot hold the folder: the environment stays
  // as it was, and the web processes read what they always read.
  const std::string blocker = runtime_ + "/not-a-folder";
  ASSERT_EQ(std::system(("touch " + blocker).c_str()), 0);
  EXPECT_FALSE(on_linux::begin_page_font_config(blocker));
  EXPECT_FALSE(on_linux::begin_page_font_config(""));
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
}

TEST_F(PageFonts, AConfigurationTheUserChoseIsLeftAsItIs) {
  // It may lie where the sandbox does not look: the engine reads it as before.
  setenv("FONTCONFIG_FILE", system_.c_str(), 1);
  EXPECT_FALSE(on_linux::begin_page_font_config(runtime_));
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), system_);
  unsetenv("FONTCONFIG_FILE");
  setenv("FONTCONFIG_PATH", "/etc/fonts", 1);
  EXPECT_FALSE(on_linux::begin_page_font_config(runtime_));
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
  unsetenv("FONTCONFIG_PATH");
}

}  // namespace
