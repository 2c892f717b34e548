// What the application keeps for its parts: one value of each kind, made
// on first use even when threads ask at once.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "headless_app.hpp"

namespace {

std::atomic<int> made{0};

struct Counted {
  Counted() { ++made; }
};

TEST(AppState, MadeOnceWhicheverThreadsAskFirst) {
  made = 0;
  const shell::AppHandle app(testing_support::headless_app()->handle());
  EXPECT_EQ(app.state<Counted>(), nullptr);
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Counted>> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = app.made_state<Counted>();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(app.state<Counted>(), seen[0]);
  // Put by hand, a value is what later asks find.
  auto own = std::make_shared<Counted>();
  app.manage(own);
  EXPECT_EQ(app.made_state<Counted>(), own);
}

}  // namespace
