/*
 * Turns the page's CSS into fontconfig aliases for families the system lacks, each stage feeding
 * the next: page_style gathers the text, font_stacks_in_css reads it into family lists,
 * choose_font_aliases compares what missing names fall back to, and font_alias_rules writes the
 * XML. Reading strips comments first, then collects declarations, expands var() in them and parses
 * each result. What the parser cannot read gives nullopt for the whole text, not a shorter list,
 * since a stack left out could be the one that disagrees about a family. No state is kept between
 * calls.
 */
#include "page/font_aliases.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "shell/assets.hpp"
#include "shell/text.hpp"

namespace shell {

namespace {

// Past these a sheet is not one this reads: nothing is vouched for.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxValues = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// The sheet without its comments; strings kept as they are. Nothing when
// a comment or a string does not end.
std::optional<std::string> without_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size(); ++i) {
    const char c = css[i];
    if (c == '"' || c == '\'') {
      const std::size_t start = i;
      for (++i; i < css.size() && css[i] != c; ++i) {
        // The character after a backslash is stepped over, so an escaped quote does not end the
        // string. A backslash as the last character moves `i` past the end, which the check below
        // takes as an open string.
        if (css[i] == '\\') ++i;
      }
      if (i >= css.size()) return std::nullopt;
      out.append(css.substr(start, i - start + 1));
    } else if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const std::size_t end = css.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      out.push_back(' ');
      i = end + 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Calls `each(index, char)` for the characters of `text` outside strings,
// until it returns false. False when a string is left open.
template <typename F>
bool for_each_unquoted(std::string_view text, F each) {
  // Returns true when `each` stops the walk, even if a later string is open; only a walk to the
  // end reports an open quote. A backslash counts as an escape only inside a string.
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (!each(i, c)) {
      return true;
    }
  }
  return !quote;
}

// Calls `each(index, char)` for the characters of `text` outside strings
// and parentheses, where a separator counts.
template <typename F>
bool for_each_top_level(std::string_view text, F each) {
  int depth = 0;
  bool stopped = false;
  const bool closed = for_each_unquoted(text, [&](std::size_t i, char c) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Stopping here makes for_each_unquoted return true, but `depth` stays at -1, so the final
      // test still reports the stray parenthesis as a failure.
      if (--depth < 0) return false;
    } else if (depth == 0 && !each(i, c)) {
      stopped = true;
      return false;
    }
    return true;
  });
  // An early stop by `each` is a success whatever follows, so callers that look for the first
  // separator learn nothing about the balance of the rest.
  return stopped || (closed && depth == 0);
}

// `text` split at its top-level commas.
std::optional<std::vector<std::string_view>> split_commas(std::string_view text) {
  // Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
  // The parts are views into `text` and must not outlive it.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  if (!for_each_top_level(text, [&](std::size_t i, char c) {
        if (c == ',') {
          parts.push_back(text.substr(start, i - start));
          start = i + 1;
        }
        return true;
      })) {
    return std::nullopt;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// What a sheet declares, without regard to selectors: which rule applies to which element is not
// worked out, so every definition of a custom property counts as possible. The transparent
// comparison lets expand look a name up by string_view.
struct Declarations {
  std::map<std::string, std::vector<std::string>, std::less<>> custom;  // every definition
  std::vector<std::string> families;                                    // font-family values
  std::vector<std::string> shorthands;                                  // font values
};

std::optional<Declarations> declarations_of(std::string_view css) {
  Declarations out;
  std::size_t start = 0;
  bool web_font = false;
  const bool balanced = for_each_top_level(css, [&](std::size_t i, char c) {
    if (c != ';' && c != '{' && c != '}') return true;
    // Each separator closes the segment before it: "p{font-family:Inter;color:red}" gives "p",
    // "font-family:Inter" and "color:red". Semicolons in strings or in url(...) are not seen here,
    // so they do not cut a value short.
    const std::string_view segment = css.substr(start, i - start);
    start = i + 1;
    if (c == '{') {
      // A selector or an at-rule's prelude. A face of the page's own is
      // drawn whatever fontconfig says of its name, and so are the
      // families after it while it loads: not a sheet this vouches for.
      web_font = web_font || starts_with_ignoring_case(trim(segment), "@font-face");
      return !web_font;
    }
    std::size_t colon = std::string_view::npos;
    // Only the first colon divides name from value; later ones belong to the value.
    for_each_top_level(segment, [&](std::size_t at, char ch) {
      if (ch != ':') return true;
      colon = at;
      return false;
    });
    if (colon == std::string_view::npos) return true;
    const std::string_view name = trim(segment.substr(0, colon));
    std::string_view value = trim(segment.substr(colon + 1));
    // The mark changes which declaration wins, not the families, and left in place it would make
    // the list unreadable. "Inter !important" becomes "Inter".
    if (value.size() >= 10 && equals_ignoring_case(value.substr(value.size() - 10), "!important")) {
      value = trim(value.substr(0, value.size() - 10));
    }
    // Custom property names are case-sensitive in CSS, so they are stored as written, while the
    // two font properties match in any case.
    if (name.starts_with("--")) {
      out.custom[std::string(name)].emplace_back(value);
    } else if (equals_ignoring_case(name, "font-family")) {
      out.families.emplace_back(value);
    } else if (equals_ignoring_case(name, "font")) {
      out.shorthands.emplace_back(value);
    }
    return true;
  });
  if (!balanced || web_font) return std::nullopt;
  return out;
}

// Each text `value` can become with its var() references replaced.
bool expand(const Declarations& d, const std::string& value, int depth,
            std::vector<std::string>& out) {
  // The depth limit ends definitions that refer to themselves, such as --a: var(--a), which would
  // otherwise recurse without end. The other limit holds back values whose many definitions
  // multiply. Reaching either makes font_stacks_in_css give nothing.
  if (depth > kMaxDepth || out.size() > kMaxValues) return false;
  // The first var( outside strings, at any depth.
  std::size_t at = std::string::npos;
  for_each_unquoted(value, [&](std::size_t i, char) {
    if (!starts_with_ignoring_case(std::string_view(value).substr(i), "var(")) return true;
    at = i;
    return false;
  });
  // No reference is left, so this text is one finished result.
  if (at == std::string::npos) {
    out.push_back(value);
    return true;
  }
  // Its arguments, to the parenthesis that closes it.
  const std::size_t open = at + 4;
  std::size_t close = std::string::npos;
  // Starts at 1 for the parenthesis of "var(" itself, so that nested ones, as in var(--a,
  // var(--b)), are passed over.
  int level = 1;
  for_each_unquoted(std::string_view(value).substr(open), [&](std::size_t i, char c) {
    if (c == '(') {
      ++level;
    } else if (c == ')' && --level == 0) {
      close = open + i;
      return false;
    }
    return true;
  });
  if (close == std::string::npos) return false;
  const std::string_view args(value.data() + open, close - open);
  std::size_t comma = std::string_view::npos;
  // Only the first comma separates the name from the fallback; the fallback may hold commas of its
  // own, as in var(--f, Arial, serif).
  for_each_top_level(args, [&](std::size_t i, char c) {
    if (c != ',') return true;
    comma = i;
    return false;
  });
  const std::string_view name = trim(args.substr(0, comma));
  std::vector<std::string> replacements;
  // With --f defined as Inter and as Roboto, "var(--f, Arial), serif" gives a list starting with
  // Inter, one with Roboto and one with Arial. The fallback is added even when definitions exist,
  // since they may not reach every element. A name with neither definition nor fallback adds no
  // result and is not a failure.
  if (auto it = d.custom.find(name); it != d.custom.end()) replacements = it->second;
  if (comma != std::string_view::npos) replacements.emplace_back(args.substr(comma + 1));
  const std::string before = value.substr(0, at);
  const std::string after = value.substr(close + 1);
  for (const std::string& r : replacements) {
    // The whole text is expanded again, which resolves references inside the replacement as well
    // as any further ones after it.
    if (!expand(d, before + r + after, depth + 1, out)) return false;
  }
  return true;
}

// These count as generic only when unquoted and alone in their item; a quoted "serif" is an
// ordinary family name.
constexpr std::array<std::string_view, 15> kGenerics = {
    "serif",     "sans-serif", "monospace",     "cursive",      "fantasy",
    "system-ui", "ui-serif",   "ui-sans-serif", "ui-monospace", "ui-rounded",
    "emoji",     "math",       "fangsong",      "-webkit-body", "-webkit-pictograph",
};
constexpr std::array<std::string_view, 6> kWideKeywords = {"inherit", "initial",      "unset",
                                                           "revert",  "revert-layer", "default"};

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::ranges::any_of(words,
                             [&](std::string_view w) { return equals_ignoring_case(w, word); });
}

// Bytes from 0x80 up are accepted so that names in UTF-8 pass. A backslash is not, so an escape in
// an unquoted name makes the list unreadable.
bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// font_stacks_in_css records a Stack, skips a None and gives up on the whole sheet at an
// Unreadable. The parsers may have added entries to `stack` before they return None or Unreadable,
// so it is meaningful only with Stack.
enum class Parsed { Stack, None, Unreadable };

// One family list. None for a keyword that names no family (inherit...)
// or a list the engine drops as invalid; Unreadable for what this cannot
// tell.
Parsed parse_family_list(std::string_view text, FontStack& stack) {
  text = trim(text);
  if (one_of(text, kWideKeywords)) return Parsed::None;
  auto items = split_commas(text);
  if (!items) return Parsed::Unreadable;
  for (std::string_view item : *items) {
    item = trim(item);
    if (item.empty()) return Parsed::None;
    if (item.front() == '"' || item.front() == '\'') {
      if (item.size() < 2 || item.back() != item.front()) return Parsed::Unreadable;
      std::string name;
      for (std::size_t i = 1; i + 1 < item.size(); ++i) {
        if (item[i] == '\\') {
          // Hex escapes are not read: nothing is guessed.
          if (i + 2 >= item.size() || hex_value(item[i + 1]) >= 0) return Parsed::Unreadable;
          ++i;
        }
        name.push_back(item[i]);
      }
      stack.push_back({std::move(name), false});
      continue;
    }
    std::string name;
    bool space = false;
    for (char c : item) {
      if (is_space(c)) {
        space = true;
        continue;
      }
      if (!is_ident_char(c)) return Parsed::Unreadable;
      // A run of white space becomes one space, and only between words, so "Open   Sans" is stored
      // as "Open Sans". Quoted names keep their spaces as written.
      if (space && !name.empty()) name.push_back(' ');
      space = false;
      name.push_back(c);
    }
    const bool generic = name.find(' ') == std::string::npos && one_of(name, kGenerics);
    if (!generic && one_of(name, kWideKeywords)) return Parsed::None;
    // Generics are stored in lowercase so that "Serif" and "serif" compare equal when stacks are
    // checked for duplicates.
    stack.push_back({generic ? ascii_lower(name) : std::move(name), generic});
  }
  return Parsed::Stack;
}

// The family list of a font shorthand: what follows its size (and line
// height). None for a system font keyword or a CSS-wide keyword.
Parsed parse_shorthand(std::string_view text, FontStack& stack) {
  text = trim(text);
  // A single word cannot hold both a size and a family, so it is a keyword such as "caption" or
  // "inherit".
  if (text.find_first_of(" \t\n\r\f,") == std::string_view::npos) return Parsed::None;
  const std::size_t first_comma = [&] {
    std::size_t comma = text.size();
    for_each_top_level(text, [&](std::size_t i, char c) {
      if (c != ',') return true;
      comma = i;
      return false;
    });
    return comma;
  }();
  // The words before the first comma; the size is the last one that
  // starts with a digit, a point or is a size keyword.
  constexpr std::array<std::string_view, 9> kSizes = {"xx-small", "x-small", "small",
                                                      "medium",   "large",   "x-large",
                                                      "xx-large", "larger",  "smaller"};
  // Sizes are looked for only before the first comma, as what follows belongs to later families.
  const std::string_view head = text.substr(0, first_comma);
  std::size_t family_start = std::string_view::npos;
  std::size_t i = 0;
  while (i < head.size()) {
    while (i < head.size() && is_space(head[i])) ++i;
    const std::size_t word = i;
    // A quote starts a family name, whose words must not be taken for sizes.
    if (i < head.size() && (head[i] == '"' || head[i] == '\'')) break;
    while (i < head.size() && !is_space(head[i])) {
      // A function such as calc() may contain spaces, which this word scan would split.
      if (head[i] == '(') return Parsed::Unreadable;
      ++i;
    }
    const std::string_view w = head.substr(word, i - word);
    if (w.empty()) break;
    const char c = w.front();
    // In "italic 700 12px/1.5 Inter, serif" both 700 and 12px/1.5 match. The later match
    // overwrites the earlier, so a numeric weight is not mistaken for the size and the families
    // start at Inter.
    if ((c >= '0' && c <= '9') || c == '.' || w.find('/') != std::string_view::npos ||
        one_of(w.substr(0, w.find('/')), kSizes)) {
      family_start = i;
    }
  }
  if (family_start == std::string_view::npos) return Parsed::None;
  std::string_view families = text.substr(family_start);
  // A line height set apart from the size: "12px / 1.5 Family".
  families = trim(families);
  if (families.starts_with('/')) {
    families.remove_prefix(1);
    families = trim(families);
    const std::size_t end = families.find_first_of(" \t\n\r\f");
    if (end == std::string_view::npos) return Parsed::None;
    families.remove_prefix(end);
  }
  return parse_family_list(families, stack);
}

}  // namespace

std::optional<std::vector<FontStack>> font_stacks_in_css(std::string_view css) {
  const auto text = without_comments(css);
  if (!text) return std::nullopt;
  const auto decls = declarations_of(*text);
  if (!decls) return std::nullopt;
  std::vector<FontStack> stacks;
  // Returns false as soon as one value cannot be expanded or read, which makes the whole call
  // return nullopt.
  auto add = [&](const std::vector<std::string>& values, bool shorthand) {
    for (const std::string& value : values) {
      std::vector<std::string> expanded;
      if (!expand(*decls, value, 0, expanded)) return false;
      for (const std::string& v : expanded) {
        FontStack stack;
        const Parsed p = shorthand ? parse_shorthand(v, stack) : parse_family_list(v, stack);
        if (p == Parsed::Unreadable) return false;
        // Different declarations often expand to the same list; keeping one of each spares the
        // later comparison repeated work.
        if (p == Parsed::Stack && std::ranges::find(stacks, stack) == stacks.end()) {
          stacks.push_back(std::move(stack));
        }
      }
    }
    return true;
  };
  if (!add(decls->families, false) || !add(decls->shorthands, true)) return std::nullopt;
  return stacks;
}

std::vector<FontAlias> choose_font_aliases(
    const std::vector<FontStack>& stacks,
    const std::function<FontAnswer(const FontFamilyName&)>& answer) {
  // Keyed by the name as fontconfig compares it: letter case aside.
  auto key = [](const FontFamilyName& f) { return std::make_pair(ascii_lower(f.name), f.generic); };
  // Caches answers, so each distinct name is asked about once. References into a std::map stay
  // valid as it grows, which lets answer_of return one.
  std::map<std::pair<std::string, bool>, FontAnswer> answers;
  auto answer_of = [&](const FontFamilyName& f) -> const FontAnswer& {
    auto k = key(f);
    auto it = answers.find(k);
    if (it == answers.end()) it = answers.emplace(std::move(k), answer(f)).first;
    return it->second;
  };
  struct Fallback {
    std::string family;  // as first named
    std::optional<std::string> face;
    bool agreed = true;
  };
  std::vector<Fallback> found;  // in the order first named
  for (const FontStack& stack : stacks) {
    // From the end: what each entry falls back to is decided by those after it.
    std::optional<std::string> next;  // the face after this point, if one is known
    std::vector<std::pair<const FontFamilyName*, std::optional<std::string>>> missing;
    // For "Inter, Roboto, Arial" with only Arial present, Arial sets `next` first, and then Roboto
    // and Inter are both noted with Arial's face.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      const FontAnswer& a = answer_of(*it);
      switch (a.kind) {
        case FontAnswer::Kind::Face:
          next = a.face;
          break;
        case FontAnswer::Kind::Unknown:
          // What comes after an unknown entry may never be reached, so entries before it have no
          // known fallback.
          next.reset();
          break;
        case FontAnswer::Kind::Missing:
          // A missing generic gets no alias and leaves `next` alone, since the engine passes over
          // it too.
          if (!it->generic) missing.emplace_back(&*it, next);
          break;
      }
    }
    // Walked backwards once more to restore the order in which the stack names them.
    for (auto m = missing.rbegin(); m != missing.rend(); ++m) {
      auto f = std::ranges::find_if(
          found, [&](const Fallback& x) { return equals_ignoring_case(x.family, m->first->name); });
      if (f == found.end()) {
        // A family with nothing known after it starts out disagreed, and nothing sets `agreed`
        // back to true: one stack holding just "Inter" rules out its alias, whatever the others
        // say.
        found.push_back({m->first->name, m->second, m->second.has_value()});
      } else if (!m->second || !f->face || !equals_ignoring_case(*m->second, *f->face)) {
        f->agreed = false;
      }
    }
  }
  std::vector<FontAlias> out;
  for (const Fallback& f : found) {
    if (f.agreed && f.face) out.push_back({f.family, *f.face});
  }
  return out;
}

std::string font_alias_rules(const std::vector<FontAlias>& aliases) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n";
  for (const FontAlias& a : aliases) {
    // Both names are escaped because a family such as "A&B" would otherwise break the XML.
    out += "  <match target=\"pattern\">\n    <test qual=\"first\" name=\"family\"><string>" +
           markup_escape(a.family) +
           "</string></test>\n    <edit name=\"family\" mode=\"prepend_first\" "
           "binding=\"same\"><string>" +
           markup_escape(a.face) + "</string></edit>\n  </match>\n";
  }
  out += "</fontconfig>\n";
  return out;
}

std::string page_style(const AssetProvider& assets) {
  std::string css;
  for (const auto& [key, stored] : assets.entries()) {
    const bool sheet = key.ends_with(".css");
    if (!sheet && !key.ends_with(".html")) continue;
    auto bytes = assets.get(key);
    if (!bytes) continue;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (sheet) {
      // The line break keeps the end of one sheet from running into the start of the next.
      css.append(text).push_back('\n');
      continue;
    }
    for (std::size_t at = 0; (at = text.find("<style", at)) != std::string_view::npos;) {
      const std::size_t open = text.find('>', at);
      const std::size_t close = text.find("</style", at);
      // An element with no end stops the scan of this document, keeping the styles already found.
      // The order check keeps the length below from wrapping around.
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
      css.append(text.substr(open + 1, close - open - 1)).push_back('\n');
      // Moving on to the closing tag makes the next search find a later element, not this one
      // again.
      at = close;
    }
  }
  return css;
}


}  // namespace shell
