// The development build's wait for its UI server.
#include <gtest/gtest.h>

#include "dev/dev_wait.hpp"
#include "headless_fixture.hpp"

namespace {

using namespace core_tests;
using Tick = shell::DevServerWait::Tick;

class DevWait : public Headless {};

TEST_F(DevWait, AFailedLoadOfTheServerShowsHelpThenLoadsAgainOnceItAnswers) {
  auto dev = shell::parse_url("http://localhost:1420/");
  ASSERT_TRUE(dev);
  shell::DevServerWait wait("main", *dev);
  EXPECT_EQ(wait.host(), "localhost");
  EXPECT_EQ(wait.port(), 1420);
  // Not the server's failure: a navigation given up for another, or
  // another address.
  EXPECT_FALSE(wait.load_failed("http://localhost:1420/", true));
  EXPECT_FALSE(wait.load_failed("https://example.com/", false));
  const auto page = wait.load_failed("http://localhost:1420/settings", false);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("localhost:1420"), std::string::npos);

  // One look at a time.
  EXPECT_EQ(wait.tick(*app), Tick::Look);
  EXPECT_EQ(wait.tick(*app), Tick::Skip);
  main->log.clear();
  wait.looked(*app, false);
  EXPECT_TRUE(main->log.empty());
  EXPECT_EQ(wait.tick(*app), Tick::Look);
  wait.looked(*app, true);
  EXPECT_EQ(main->url, "http://localhost:1420/settings");

  main->close();
  EXPECT_EQ(wait.tick(*app), Tick::Stop);
}

TEST(DevWaitPort, AnAddressWithoutAPortIsLookedForOnEighty) {
  auto dev = shell::parse_url("http://devbox/");
  ASSERT_TRUE(dev);
  EXPECT_EQ(shell::DevServerWait("main", *dev).port(), 80);
}

}  // namespace
