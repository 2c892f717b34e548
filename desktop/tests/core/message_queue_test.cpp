// The bridge queue's batches: a few milliseconds' worth at a time.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/message_queue.hpp"

namespace {

TEST(MessageQueue, ABatchEndsWhenItsTimeIsUpAndTheRestWaitsForTheNext) {
  shell::MessageQueue<int> queue;
  EXPECT_TRUE(queue.push(1));  // the first asks for a batch
  EXPECT_FALSE(queue.push(2));
  EXPECT_FALSE(queue.push(3));
  std::vector<int> handled;
  long long clock = 0;
  // Each message takes a millisecond: two fit in a batch of two.
  auto handle = [&](int m) {
    handled.push_back(m);
    clock += 1000;
  };
  auto now = [&] { return clock; };
  auto never = [] { return false; };
  EXPECT_TRUE(queue.drain(handle, now, never));
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
  EXPECT_FALSE(queue.drain(handle, now, never));
  EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue.empty());
}

TEST(MessageQueue, AViewGoneInTheBatchEndsIt) {
  shell::MessageQueue<int> queue;
  for (int m : {1, 2, 3}) queue.push(m);
  std::vector<int> handled;
  bool gone = false;
  auto handle = [&](int m) {
    handled.push_back(m);
    gone = true;
    queue.clear();  // as the view's end does
  };
  EXPECT_FALSE(queue.drain(handle, [] { return 0LL; }, [&] { return gone; }));
  EXPECT_EQ(handled, std::vector<int>{1});
  EXPECT_FALSE(queue.drain(handle, [] { return 0LL; }, [&] { return gone; }));
}

}  // namespace
