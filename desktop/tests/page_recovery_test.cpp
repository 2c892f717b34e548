// How a window answers the loss of its page's process: reloads, a bound on
// them in a row, and the page that explains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_recovery.hpp"

namespace {

using shell::PageLoss;
using shell::PageRecovery;
using Step = PageRecovery::Step;
using std::chrono::seconds;

// One row drives one fresh PageRecovery. at_s and steps run in parallel, one expected step for
// each loss, with the seconds counted from the row's own start. explaining may be shorter or left
// out: a loss it does not reach counts as the loss of an ordinary page.
struct Timeline {
  const char* name;
  std::vector<int> at_s;  // when each loss happens
  std::vector<Step> steps;
  int in_a_row_at_end;
  std::vector<bool> explaining = {};  // whether each lost page was the explanation
};

// What counts is the gap between neighbouring losses, not the time since the first: 0, 29, 58, 87
// spans 87 seconds, but no gap reaches 30, so the fourth loss is explained. The 30 seconds from 2
// to 32 do begin a new run, with three reloads of its own.
TEST(PageRecovery, ReloadsUntilTooManyLossesInARow) {
  constexpr Step R = Step::Reload, E = Step::Explain, S = Step::Stop;
  const std::vector<Timeline> cases = {
      {"one loss", {0}, {R}, 1},
      {"three quick losses are all reloaded", {0, 1, 2}, {R, R, R}, 3},
      {"the fourth quick loss is explained", {0, 1, 2, 3}, {R, R, R, E}, 4},
      {"and so is every one after it", {0, 1, 2, 3, 4}, {R, R, R, E, E}, 5},
      {"just under the settling time is still in a row", {0, 29, 58, 87}, {R, R, R, E}, 4},
      {"a page that stayed up starts a new run", {0, 1, 2, 32, 33, 34}, {R, R, R, R, R, R}, 3},
      {"after the explanation, a long wait starts afresh", {0, 1, 2, 3, 100}, {R, R, R, E, R}, 1},
      {"the explanation lost in turn loads nothing more", {0, 1, 2, 3, 4, 5}, {R, R, R, E, S, S}, 6,
       {false, false, false, false, true, true}},
      {"a page loaded from the explanation is explained again", {0, 1, 2, 3, 4, 5},
       {R, R, R, E, S, E}, 6, {false, false, false, false, true, false}},
  };
  for (const Timeline& t : cases) {
    SCOPED_TRACE(t.name);
    PageRecovery recovery;
    const auto start = PageRecovery::Clock::time_point{} + seconds(1000);
    std::vector<Step> steps;
    for (std::size_t i = 0; i < t.at_s.size(); ++i) {
      const bool explaining = i < t.explaining.size() && t.explaining[i];
      steps.push_back(recovery.on_loss(start + seconds(t.at_s[i]), explaining));
    }
    EXPECT_EQ(steps, t.steps);
    // Losses answered with Explain or Stop count as well, which is why the rows of six quick
    // losses end at 6.
    EXPECT_EQ(recovery.losses_in_a_row(), t.in_a_row_at_end);
  }
}

TEST(PageRecovery, TheExplainingPageSaysWhatHappenedAndLinksToTheStart) {
  struct Case {
    PageLoss loss;
    int losses;
    const char* says;
  };
  for (const Case& c : {Case{PageLoss::Crashed, 4, "crashed, 4 times in a row"},
                        Case{PageLoss::OutOfMemory, 5, "ran out of memory, 5 times in a row"}}) {
    const std::string html = shell::page_loss_html(c.loss, c.losses, "app://localhost/");
    EXPECT_NE(html.find(c.says), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"app://localhost/\""), std::string::npos);
  }
  // The start address is outside text to this page: it cannot add markup.
  const std::string html =
      shell::page_loss_html(PageLoss::Crashed, 4, "app://x/\"><script>x</script>");
  // Both checks are needed: without the second, a page that simply dropped the address would pass.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

}  // namespace
