#include "fonts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "app/process_rules.hpp"
#include "files.hpp"
#include "kept_folders.hpp"
#include "page/ui_face.hpp"
#include "run_folder.hpp"
#include "shell/text.hpp"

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

// This run's folder of font configuration, kept until the process ends,
// the fatal end included.
posix::RunFolder* kept_folder = nullptr;

// The family a pattern lists first.
std::optional<std::string> first_family(const FcPattern* pattern) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(family));
}

Pattern family_pattern(const std::string& family) {
  Pattern pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY,
                                      reinterpret_cast<const FcChar8*>(family.c_str()))) {
    return nullptr;
  }
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// Whether the configuration makes `b` one of `a`'s strong aliases: among
// the families it gives for `a`, up to the last one bound strongly.
bool strongly_aliased(const std::string& a, const std::string& b) {
  Pattern pattern = family_pattern(a);
  if (!pattern) return false;
  std::vector<std::string> families;
  int last_strong = -1;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0;
       FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i) {
    if (value.type != FcTypeString) continue;
    families.emplace_back(reinterpret_cast<const char*>(value.u.s));
    if (binding != FcValueBindingWeak) last_strong = int(families.size()) - 1;
  }
  for (int i = 0; i <= last_strong; ++i) {
    if (families[i] == b) return true;
  }
  return false;
}

FontAnswer answer_for_family(const std::string& family) {
  Pattern pattern = family_pattern(family);
  if (!pattern) return {};
  const auto asked = first_family(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return {FontAnswer::Kind::Missing, {}};
  const auto matched = first_family(match.get());
  if (!asked || !matched) return {FontAnswer::Kind::Missing, {}};
  if (equals_ignoring_case(*asked, *matched) || strongly_aliased(*asked, *matched)) {
    return {FontAnswer::Kind::Face, *matched};
  }
  return {FontAnswer::Kind::Missing, {}};
}

// Names the engine takes for its generic faces even when quoted: what
// fontconfig gives for them is always accepted.
constexpr std::array<std::string_view, 6> kEngineGenerics = {"sans",      "sans-serif", "serif",
                                                             "monospace", "fantasy",    "cursive"};

// `text` as `path`, whole or not at all, and only once `accept` took the
// file as written.
Result<> write_whole(const std::string& path, std::string_view text,
                     bool (*accept)(const std::string& written) = nullptr) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(temporary + ": " + posix::errno_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      close(fd);
      unlink(temporary.c_str());
      return fail(temporary + ": " + posix::errno_text(err));
    }
    done += std::size_t(n);
  }
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    return fail(temporary + ": " + posix::errno_text(err));
  }
  if (accept && !accept(temporary)) {
    unlink(temporary.c_str());
    return fail(temporary + ": fontconfig does not read it");
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(temporary.c_str());
    return fail(path + ": " + posix::errno_text(err));
  }
  return {};
}

// The configuration fontconfig would read, when it is the system's own.
// One the user chose (FONTCONFIG_FILE, FONTCONFIG_PATH, a system root) is
// left as it is: it may lie where the sandbox does not look. Asked of an
// empty configuration: the current one would be loaded to answer.
std::optional<std::string> own_config_file() {
  for (const char* chosen : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
    if (std::getenv(chosen)) return std::nullopt;
  }
  FcConfig* empty = FcConfigCreate();
  if (!empty) return std::nullopt;
  FcChar8* file = FcConfigGetFilename(empty, nullptr);
  FcConfigDestroy(empty);
  if (!file) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(file));
  FcStrFree(file);
  if (access(out.c_str(), R_OK) != 0) return std::nullopt;
  return out;
}

}  // namespace

FontAnswer engine_font_answer(const FontFamilyName& entry,
                              const std::optional<std::string>& sans_serif) {
  if (entry.generic) {
    if (entry.name != "sans-serif" || !sans_serif) return {};
    FontAnswer a = answer_for_family(*sans_serif);
    return a.kind == FontAnswer::Kind::Face ? a : FontAnswer{};
  }
  if (std::ranges::any_of(kEngineGenerics, [&](std::string_view g) {
        return equals_ignoring_case(g, entry.name);
      })) {
    return {};
  }
  return answer_for_family(entry.name);
}

std::optional<PageFontConfig> begin_page_font_config(const std::string& runtime_dir) {
  const auto system = own_config_file();
  // The configuration is UTF-8 text that names both paths.
  if (!system || runtime_dir.empty() || utf8_lossy(*system) != *system ||
      utf8_lossy(runtime_dir) != runtime_dir) {
    return std::nullopt;
  }
  auto made = posix::RunFolder::make(runtime_dir, kFontFolderPrefix);
  if (!made) return std::nullopt;
  auto* folder = new posix::RunFolder(std::move(*made));
  PageFontConfig out{folder->path(), folder->file("fonts.conf"), folder->file("aliases.conf")};
  const std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <include ignore_missing=\"yes\">" +
      markup_escape(out.aliases) +
      "</include>\n"
      "  <include ignore_missing=\"no\">" +
      markup_escape(*system) +
      "</include>\n"
      "</fontconfig>\n";
  if (!write_whole(out.config, text) || setenv("FONTCONFIG_FILE", out.config.c_str(), 1) != 0) {
    delete folder;
    return std::nullopt;
  }
  delete std::exchange(kept_folder, folder);
  return out;
}

Result<bool> write_page_font_aliases(const PageFontConfig& config, std::string_view rules) {
  // A file fontconfig cannot read would cost the web processes the whole
  // configuration, the system's included: read here first.
  // The process may be ending meanwhile (a launch that only hands over
  // ends at once): nothing is made in the folder once it is gone.
  Result<bool> written = false;
  posix::while_kept(config.folder, [&] {
    auto whole = write_whole(config.aliases, rules, [](const std::string& file) {
      FcConfig* alone = FcConfigCreate();
      if (!alone) return false;
      const bool read =
          FcConfigParseAndLoad(alone, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue);
      FcConfigDestroy(alone);
      return read;
    });
    written = whole ? Result<bool>(true) : Result<bool>(std::unexpected(whole.error()));
    return true;
  });
  return written;
}

std::optional<std::string> find_ui_family() {
  if (!FcInit()) return std::nullopt;
  return choose_ui_family(families_with_hangul_and_latin(), system_korean_sans());
}

}  // namespace shell::on_linux
