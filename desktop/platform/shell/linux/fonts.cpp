#include "fonts.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "page/ui_face.hpp"

namespace shell::on_linux {

namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct LangSetFree {
  void operator()(FcLangSet* s) const { FcLangSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// A pattern asking for Hangul and Latin.
Pattern korean_and_latin() {
  Pattern pattern(FcPatternCreate());
  std::unique_ptr<FcLangSet, LangSetFree> langs(FcLangSetCreate());
  if (!pattern || !langs) return nullptr;
  FcLangSetAdd(langs.get(), reinterpret_cast<const FcChar8*>("ko"));
  FcLangSetAdd(langs.get(), reinterpret_cast<const FcChar8*>("en"));
  FcPatternAddLangSet(pattern.get(), FC_LANG, langs.get());
  return pattern;
}

// Families of the installed proportional faces that draw both scripts.
std::vector<std::string> families_with_hangul_and_latin() {
  std::vector<std::string> out;
  Pattern pattern = korean_and_latin();
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
      FcObjectSetBuild(FC_FAMILY, FC_SPACING, static_cast<char*>(nullptr)));
  if (!pattern || !objects) return out;
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return out;
  for (int i = 0; i < fonts->nfont; ++i) {
    // Fixed-width faces are for code, not for the interface.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &spacing);
    if (spacing == FC_MONO || spacing == FC_CHARCELL) continue;
    FcChar8* family = nullptr;
    // A face may list its family under several names; each one counts.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
         ++n) {
      std::string name(reinterpret_cast<const char*>(family));
      if (std::ranges::none_of(out, [&](const std::string& f) { return same_family(f, name); }))
        out.push_back(std::move(name));
    }
  }
  return out;
}

// The face fontconfig gives for sans-serif text in Korean.
std::optional<std::string> system_korean_sans() {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ko")));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(family));
}

}  // namespace

std::optional<std::string> find_ui_family() {
  if (!FcInit()) return std::nullopt;
  return choose_ui_family(families_with_hangul_and_latin(), system_korean_sans());
}

}  // namespace shell::on_linux
