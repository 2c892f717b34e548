// The page's missing families: the stacks read from a style sheet, which
// of their families can stand for the face they fall back to, and the
// configuration that says so.
#include "page/font_aliases.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace shell;

// Tells the parser's two kinds of name apart: f marks an ordinary family, g a generic keyword. A
// quoted "sans-serif" is therefore expected as f("sans-serif") and a bare one as g("sans-serif"),
// though the text is the same.
FontFamilyName f(const char* name) { return {name, false}; }
FontFamilyName g(const char* name) { return {name, true}; }

TEST(FontStacks, Table) {
  struct Case {
    const char* name;
    const char* css;
    // An empty list and nullopt are different answers. The first says the sheet was read and names
    // no stack, the second that it holds something the reader will not vouch for, and then even a
    // plain A elsewhere in the sheet is not reported.
    std::optional<std::vector<FontStack>> stacks;
  };
  // In the first var() row the use comes before the definitions, yet :root gives {A, B C}, .dark
  // gives {D} and the fallback gives {X, serif}: definitions in sheet order, then the fallback. A
  // stack named twice, such as Real, is listed once.
  const Case cases[] = {
      {"a plain list, generic keyword and a name of several words",
       "body{margin:0;font-family:Pretendard,Apple SD Gothic Neo,sans-serif}",
       std::vector<FontStack>{{f("Pretendard"), f("Apple SD Gothic Neo"), g("sans-serif")}}},
      {"a quoted generic is a family name; words are joined by one space",
       "p{font-family:\"sans-serif\" ,  Noto\n  Sans , 'A\\'B'}",
       std::vector<FontStack>{{f("sans-serif"), f("Noto Sans"), f("A'B")}}},
      {"var() each way: every definition and the fallback, defined later too",
       "html{font-family:var(--f, X, serif)}:root{--f:A, \"B C\"}.dark{--f:D}",
       std::vector<FontStack>{{f("A"), f("B C")}, {f("D")}, {f("X"), g("serif")}}},
      {"var() through var()", ":root{--a:var(--b);--b:Q, monospace}code{font-family:var(--a)}",
       std::vector<FontStack>{{f("Q"), g("monospace")}}},
      {"an undefined var() without fallback names nothing", "p{font-family:var(--none)}",
       std::vector<FontStack>{}},
      {"the shorthand: what follows the size and line height",
       "p{font:italic 600 12px/1.5 \"Noto Sans\", monospace}h1{font:bold 2em / 1 Serif Face}"
       "i{font:inherit}b{font:menu}",
       std::vector<FontStack>{{f("Noto Sans"), g("monospace")}, {f("Serif Face")}}},
      {"comments, strings with braces, !important, CSS-wide keywords, duplicates",
       "/* a{font-family:Fake} */ a{content:\"}{;\";font-family:Real !important}"
       "b{font-family:inherit}c{font-family:Real}d{font-family:revert-layer}",
       std::vector<FontStack>{{f("Real")}}},
      {"a list the engine drops as invalid names nothing", "p{font-family:A,,B}",
       std::vector<FontStack>{}},
      {"an unterminated comment: nothing vouched for", "p{font-family:A}/* ", std::nullopt},
      {"an unterminated string", "p{font-family:\"A}", std::nullopt},
      {"a hex escape is not guessed at", "p{font-family:\"A\\26 B\"}", std::nullopt},
      {"a function other than var()", "p{font-family:env(x), A}", std::nullopt},
      {"a face of the page's own",
       "@font-face{font-family:Own;src:url(own.woff2)}p{font-family:Own,A}", std::nullopt},
      {"a var() that refers to itself", ":root{--a:var(--a), A}p{font-family:var(--a)}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(font_stacks_in_css(c.css), c.stacks);
  }
}

// A missing family takes the face of the nearest family after it that is installed, and the alias
// names the answered face. With Segoe UI before Arial, Arial answers Liberation Sans, so Segoe UI
// becomes Liberation Sans and not Arial.
TEST(FontAliases, Table) {
  using K = FontAnswer::Kind;
  // This system: Liberation Sans for Arial through fontconfig's own alias,
  // a Korean face for sans-serif, nothing for the rest.
  const std::map<std::string, FontAnswer> system = {
      {"Arial", {K::Face, "Liberation Sans"}},
      {"Liberation Mono", {K::Face, "Liberation Mono"}},
      {"sans-serif", {K::Face, "Noto Sans CJK KR"}},
      {"Noto Sans CJK KR", {K::Face, "Noto Sans CJK KR"}},
      {"system-ui", {K::Unknown, ""}},
  };
  struct Case {
    const char* name;
    std::vector<FontStack> stacks;
    std::vector<FontAlias> aliases;
  };
  // An alias needs the same face from each place a family is named. M before Arial gives
  // Liberation Sans and M before Liberation Mono gives Liberation Mono, so M is dropped while Z
  // keeps its alias. An Unknown answer stops the search: A before system-ui gets nothing, even
  // with Arial behind it.
  const Case cases[] = {
      {"missing families before a generic",
       {{f("Pretendard"), f("Apple SD Gothic Neo"), g("sans-serif")}},
       {{"Pretendard", "Noto Sans CJK KR"}, {"Apple SD Gothic Neo", "Noto Sans CJK KR"}}},
      {"missing families before a metric alias: its face, not its name",
       {{f("-apple-system"), f("Segoe UI"), f("Arial"), g("sans-serif"), f("Noto Color Emoji")}},
       {{"-apple-system", "Liberation Sans"}, {"Segoe UI", "Liberation Sans"}}},
      {"nothing after a missing family: left alone", {{f("Arial"), f("Missing")}}, {}},
      {"a generic the engine resolves its own way: left alone, and what is before it",
       {{f("A"), g("system-ui"), f("Arial")}},
       {}},
      {"after an installed family, the next one's face",
       {{f("Arial"), f("M"), f("Noto Sans CJK KR")}},
       {{"M", "Noto Sans CJK KR"}}},
      {"stacks that agree, in the order first named; letter case aside",
       {{f("M"), f("Arial")}, {f("Z"), f("m"), f("Arial")}},
       {{"M", "Liberation Sans"}, {"Z", "Liberation Sans"}}},
      {"stacks that disagree: that family is left alone, the others not",
       {{f("M"), f("Z"), f("Arial")}, {f("M"), f("Liberation Mono")}},
       {{"Z", "Liberation Sans"}}},
      {"one stack naming a family twice, with different faces after each",
       {{f("M"), f("Arial"), f("M"), f("Liberation Mono")}},
       {}},
      {"one stack that cannot tell is enough to leave a family alone",
       {{f("M"), f("Arial")}, {f("M"), g("system-ui")}},
       {}},
      {"installed families are never aliases", {{f("Arial"), f("Noto Sans CJK KR")}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the questions per spelling over all stacks of one row, so asking again for a family
    // met in a second stack shows up.
    std::map<std::string, int> asked;
    auto answer = [&](const FontFamilyName& e) {
      ++asked[e.name];
      for (const auto& [name, a] : system) {
        if (name == e.name) return a;
      }
      // A name outside the table is Missing and so a candidate for an alias; a generic there would
      // be Unknown, because its absence proves nothing.
      return FontAnswer{e.generic ? K::Unknown : K::Missing, ""};
    };
    // Compares order as well: aliases come in the order their families are first named.
    EXPECT_EQ(choose_font_aliases(c.stacks, answer), c.aliases);
    // A family that was never asked about has no entry, so zero questions pass and two fail.
    for (const auto& [name, n] : asked) EXPECT_EQ(n, 1) << name << " asked more than once";
  }
}

TEST(FontAliases, Rules) {
  // The name goes into XML, so its markup characters have to arrive escaped or the configuration
  // would not parse.
  const std::string rules = font_alias_rules({{"A&B <x>", "Noto Sans CJK KR"}});
  EXPECT_NE(rules.find("<test qual=\"first\" name=\"family\"><string>A&amp;B &lt;x&gt;</string>"),
            std::string::npos)
      << rules;
  EXPECT_NE(rules.find("<edit name=\"family\" mode=\"prepend_first\" binding=\"same\">"
                       "<string>Noto Sans CJK KR</string>"),
            std::string::npos)
      << rules;
  // Without aliases the text may still hold other elements, but no match rule.
  EXPECT_EQ(font_alias_rules({}).find("<match"), std::string::npos);
}

}  // namespace
