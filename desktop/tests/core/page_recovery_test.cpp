// How a window answers the loss of its page's process: reloads, a bound on
// them in a row, and the page that explains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/page_recovery.hpp"
#include "headless_fixture.hpp"

namespace {

using shell::PageLoss;
using shell::PageRecovery;
using Step = PageRecovery::Step;
using std::chrono::seconds;

// What happens in the window, in order: a loss at a time (seconds), or a
// document committed there.
struct Event {
  int loss_at_s = -1;  // -1: a document committed
};
constexpr Event commit{};
Event loss(int at_s) { return Event{at_s}; }

struct Timeline {
  const char* name;
  std::vector<Event> events;
  std::vector<Step> steps;  // one per loss
  int in_a_row_at_end;
  bool explaining_at_end = false;
};

TEST(PageRecovery, ReloadsUntilTooManyLossesInARow) {
  constexpr Step R = Step::Reload, E = Step::Explain, S = Step::Stop;
  // Each reload, and the explanation, commits a document before the next loss.
  const std::vector<Timeline> cases = {
      {"one loss", {loss(0)}, {R}, 1},
      {"three quick losses are all reloaded", {loss(0), loss(1), loss(2)}, {R, R, R}, 3},
      {"the fourth quick loss is explained",
       {loss(0), commit, loss(1), commit, loss(2), commit, loss(3)}, {R, R, R, E}, 4, true},
      {"just under the settling time is still in a row",
       {loss(0), commit, loss(29), commit, loss(58), commit, loss(87)}, {R, R, R, E}, 4, true},
      {"a page that stayed up starts a new run",
       {loss(0), loss(1), loss(2), loss(32), loss(33), loss(34)}, {R, R, R, R, R, R}, 3},
      {"the explanation lost soon after loads nothing more",
       {loss(0), loss(1), loss(2), loss(3), commit, loss(4)}, {R, R, R, E, S}, 5, true},
      {"so does the explanation lost before it was shown",
       {loss(0), loss(1), loss(2), loss(3), loss(4)}, {R, R, R, E, S}, 5, true},
      {"the explanation lost within the settling time still counts in a row",
       {loss(0), loss(1), loss(2), loss(3), commit, loss(32)}, {R, R, R, E, S}, 5, true},
      {"the explanation lost long after it appeared loads the page again",
       {loss(0), loss(1), loss(2), loss(3), commit, loss(38), commit}, {R, R, R, E, R}, 1},
      {"and after a stop, a loss long after loads the page again",
       {loss(0), loss(1), loss(2), loss(3), commit, loss(4), loss(40)}, {R, R, R, E, S, R}, 1},
      {"a page loaded from the explanation is explained again",
       {loss(0), loss(1), loss(2), loss(3), commit, commit, loss(5)}, {R, R, R, E, E}, 5, true},
      {"whatever the page went to, its loss is a page's loss",
       {loss(0), commit, commit, commit, loss(1), commit, commit, loss(2)}, {R, R, R}, 3},
  };
  for (const Timeline& t : cases) {
    SCOPED_TRACE(t.name);
    PageRecovery recovery;
    const auto start = PageRecovery::Clock::time_point{} + seconds(1000);
    std::vector<Step> steps;
    for (const Event& e : t.events) {
      if (e.loss_at_s < 0) {
        recovery.document_committed();
      } else {
        steps.push_back(recovery.on_loss(start + seconds(e.loss_at_s)));
      }
    }
    EXPECT_EQ(steps, t.steps);
    EXPECT_EQ(recovery.losses_in_a_row(), t.in_a_row_at_end);
    EXPECT_EQ(recovery.explaining(), t.explaining_at_end);
    EXPECT_EQ(recovery.stopped(), !steps.empty() && steps.back() == S);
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
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

// The runtime on a platform's report: what each window is asked to show,
// after the report, from the event loop; wherever the page had gone.
class PageLost : public core_tests::Headless {
 protected:
  // A loss at `at_s`, what the window was asked for, and the commit that follows.
  std::vector<std::string> lose(int at_s) {
    main->log.clear();
    app->page_lost(*main, PageLoss::Crashed, start_ + seconds(at_s));
    EXPECT_TRUE(main->log.empty()) << "acted within the report";
    app->run_pending();
    auto asked = main->log;
    if (!asked.empty()) app->navigate("main", asked[0] == "load html" ? "about:blank" : main->url);
    return asked;
  }
  const PageRecovery::Clock::time_point start_ = PageRecovery::Clock::time_point{} + seconds(1000);
};

TEST_F(PageLost, APageAnywhereIsReloadedThenExplainedAndALateLossReloadsAgain) {
  const std::vector<std::string> reload = {"load app://localhost/"}, explain = {"load html"};
  // The page went to about:blank (the address the explanation is shown under).
  app->navigate("main", "about:blank");
  EXPECT_EQ(lose(0), reload);
  EXPECT_EQ(lose(1), reload);
  app->navigate("main", "https://example.com/");
  EXPECT_EQ(lose(2), reload);
  EXPECT_EQ(lose(3), explain);
  EXPECT_NE(main->html.find("crashed, 4 times in a row"), std::string::npos);
  // Lost again 35 s after it appeared: the interface comes back.
  EXPECT_EQ(lose(3 + 35), reload);
  EXPECT_EQ(main->page_recovery().losses_in_a_row(), 1);
}

TEST_F(PageLost, TheExplanationLostInARowLoadsNothingAndAWindowGoneIsLeftAlone) {
  for (int at = 0; at < 4; ++at) lose(at);
  EXPECT_TRUE(main->page_recovery().explaining());
  EXPECT_EQ(lose(4), std::vector<std::string>{});
  EXPECT_TRUE(main->page_recovery().stopped());

  app->page_lost(*main, PageLoss::OutOfMemory, start_ + seconds(100));
  main->destroy();
  main->log.clear();
  app->run_pending();
  EXPECT_EQ(main->log, std::vector<std::string>{});
}

}  // namespace
