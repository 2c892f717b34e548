// One application per user session: whose claim a launch hands over to,
// and what the running application does with launches and actions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/instance.hpp"
#include "headless_fixture.hpp"

namespace {

using shell::answer_claim;
using shell::ClaimHolder;

// The user alone decides. The process number only makes the note more exact: {none, 1000} is
// handed over, while {4242, none} is not.
TEST(Claim, OnlyAHolderKnownToBeThisUserIsHandedOver) {
  constexpr unsigned me = 1000;
  struct Case {
    const char* name;
    ClaimHolder holder;
    bool hand_over;
    // The middle of the expected note, empty where the launch is handed over. A trailing comma
    // belongs to the sentence, which goes on with "rather than by this user".
    const char* says;
  };
  const std::vector<Case> cases = {
      {"this user's process", {4242, me}, true, ""},
      {"this user, process unknown", {std::nullopt, me}, true, ""},
      {"another user's process", {4242, 1001}, false, "held by a process of user 1001 (pid 4242)"},
      {"root's process", {1, 0}, false, "held by a process of user 0 (pid 1)"},
      {"a process whose user cannot be told", {4242, std::nullopt}, false,
       "held by process 4242, whose user cannot be told,"},
      {"nothing known (a remote client)", {}, false, "held by a process that cannot be told"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = answer_claim(c.holder, me, "the X display");
    EXPECT_EQ(answer.hand_over, c.hand_over);
    if (c.hand_over) {
      EXPECT_EQ(answer.note, "");
    } else {
      EXPECT_EQ(answer.note, std::string("note: the application's single-instance claim on the X "
                                         "display is ") +
                                 c.says + " rather than by this user; starting on its own");
    }
  }
}

// Replaces the base SetUp because the hooks must be in the builder before the application is
// built. Both write to one list, which therefore shows what ran and in which order.
class Launches : public core_tests::Headless {
 protected:
  void SetUp() override {
    shell::Builder builder;
    builder.on_reopen([this](const shell::AppHandle&) { heard.push_back("reopen"); });
    builder.action("toggle", [this](const shell::AppHandle&) { heard.push_back("toggle"); });
    start(std::move(builder));
  }
  std::vector<std::string> heard;
};

TEST_F(Launches, ABurstOfLaunchesReopensOnceAfterItAndEachActionRuns) {
  EXPECT_TRUE(app->runs_once());
  EXPECT_EQ(app->action_names(), std::vector<std::string>{"toggle"});
  int completed = 0;
  // Each launch has its own completion to be called, even though the thousand share a single
  // reopen.
  for (int i = 0; i < 1000; ++i) app->second_launch([&] { ++completed; });
  // Nothing is heard yet: launches are only queued until run_pending.
  EXPECT_EQ(heard, std::vector<std::string>{});
  app->run_pending();
  EXPECT_EQ(heard, std::vector<std::string>{"reopen"});
  EXPECT_EQ(completed, 1000);
  app->second_launch();
  for (int i = 0; i < 3; ++i) app->action_asked("toggle");
  // Not among action_names, so it adds nothing to the list, unlike the three toggles, which are
  // not merged.
  app->action_asked("quit");
  app->run_pending();
  EXPECT_EQ(heard, (std::vector<std::string>{"reopen", "reopen", "toggle", "toggle", "toggle"}));
}

TEST_F(Launches, NothingRunsOnceTheEndIsUnderWay) {
  // Closes the only window, which is what asks for the end.
  ok("window.close");
  app->run_pending();
  ASSERT_TRUE(app->quit_asked);
  app->second_launch();
  app->action_asked("toggle");
  app->run_pending();
  EXPECT_EQ(heard, std::vector<std::string>{});
}

// Actions queued when the end begins are dropped, not run on the way out.
TEST_F(Launches, ActionsQueuedBeforeTheEndAreDropped) {
  for (int i = 0; i < 3; ++i) app->action_asked("toggle");
  ok("window.close");
  app->run_pending();
  EXPECT_TRUE(app->quit_asked);
  // Leaves room for one toggle that ran ahead of the close; running all three would fail.
  EXPECT_LE(heard.size(), 1u);
}

TEST_F(Launches, ALaunchBringsBackAPageThatRecoveryStoppedLoading) {
  const auto t0 = shell::PageRecovery::Clock::now();
  // The loss times are passed in, so five crashes within four seconds need no waiting.
  for (int i = 0; i < 5; ++i) {
    app->page_lost(*main, shell::PageLoss::Crashed, t0 + std::chrono::seconds(i));
    app->run_pending();
    if (i == 3) app->navigate("main", "about:blank");  // the explanation
  }
  ASSERT_TRUE(main->page_recovery().stopped());
  // Forgets the loads made during recovery, so the one load seen next is the launch's own.
  main->log.clear();
  app->second_launch();
  app->run_pending();
  // The launch loads the entry page, not the about:blank that was navigated to last.
  EXPECT_EQ(main->log, std::vector<std::string>{"load app://localhost/"});
  EXPECT_FALSE(main->page_recovery().stopped());
  EXPECT_EQ(heard, std::vector<std::string>{"reopen"});
}

}  // namespace
