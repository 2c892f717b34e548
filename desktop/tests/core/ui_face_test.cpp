// The UI's typeface: one face that draws Hangul and Latin alike.
#include "page/ui_face.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using shell::choose_ui_family;

// The rows fix an order of preference: known faces in their own order, then the system's pick,
// then none.
TEST(UiFamily, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::optional<std::string> system_korean_sans;
    std::optional<std::string> chosen;
  };
  // A match returns the known list's spelling, not the installed one: "noto sans cjk kr" gives
  // "Noto Sans CJK KR". The system's pick counts only when it is among the installed names, so
  // "DejaVu Sans" is refused while "Some Gothic" is installed.
  const Case cases[] = {
      {"the first known face wins over the system's choice",
       {"NanumGothic", "Noto Sans CJK KR"},
       "NanumGothic",
       "Noto Sans CJK KR"},
      {"a later known face when the first is missing",
       {"UnDotum", "NanumGothic"},
       "UnDotum",
       "NanumGothic"},
      {"names are matched without regard to case",
       {"noto sans cjk kr"},
       std::nullopt,
       "Noto Sans CJK KR"},
      {"an unknown Korean face that the system picks",
       {"Some Gothic"},
       "Some Gothic",
       "Some Gothic"},
      {"the system's pick does not draw both scripts",
       {"Some Gothic"},
       "DejaVu Sans",
       std::nullopt},
      {"nothing installed draws both", {}, "DejaVu Sans", std::nullopt},
      {"no system pick at all", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> system;
    // The view borrows the case's string, which outlives the call.
    if (c.system_korean_sans) system = *c.system_korean_sans;
    EXPECT_EQ(choose_ui_family(c.installed, system), c.chosen);
  }
}

}  // namespace
