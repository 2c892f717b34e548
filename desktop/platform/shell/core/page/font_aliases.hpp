#pragma once
// Families the page names that this system lacks. The engine looks each
// family of a stack up in turn, and a family fontconfig cannot give costs
// a whole match before the next one is tried; a stack of such families
// costs one match for each, on the way to the first paint. Where every
// stack that names a missing family falls back to the same face after it,
// that family can be made an alias of the face: the engine then stops at
// the first family, and draws what it would have drawn anyway.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class AssetProvider;

// The page's style: its style sheets, and the style elements of its
// documents.
std::string page_style(const AssetProvider& assets);

// One entry of a font-family list: a family name, or (unquoted) one of the
// generic keywords.
struct FontFamilyName {
  std::string name;
  bool generic = false;
  bool operator==(const FontFamilyName&) const = default;
};
using FontStack = std::vector<FontFamilyName>;

// Every family list a style sheet can give an element: the font-family and
// font declarations, with var() taken each way it can go (each definition
// of the property, and the fallback). Nothing when the text holds one that
// cannot be read: then no stack can be vouched for.
std::optional<std::vector<FontStack>> font_stacks_in_css(std::string_view css);

// What the engine makes of one entry on this system.
struct FontAnswer {
  enum class Kind {
    Missing,  // no face: the engine tries the next entry
    Face,     // drawn with the faces of the family `face`
    Unknown,  // cannot be told (a generic the engine resolves its own way)
  };
  Kind kind = Kind::Unknown;
  std::string face;
};

// A missing family, and the family of the face every stack naming it falls
// back to.
struct FontAlias {
  std::string family;
  std::string face;
  bool operator==(const FontAlias&) const = default;
};

// The missing families of `stacks` that fall back to the same face in every
// stack that names them, in the order first named. `answer` is asked once
// for each distinct entry.
std::vector<FontAlias> choose_font_aliases(
    const std::vector<FontStack>& stacks,
    const std::function<FontAnswer(const FontFamilyName&)>& answer);

// A fontconfig configuration of the aliases: each applies only where its
// family comes first, which is how the engine asks for one family at a
// time, and puts the face's family before it, bound as the family was.
std::string font_alias_rules(const std::vector<FontAlias>& aliases);

}  // namespace shell
