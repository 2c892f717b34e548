// What the engine asks about a page: where it may go, its context menu,
// and a drop of files.
#include <gtest/gtest.h>

#include "page/page_policy.hpp"
#include "headless_fixture.hpp"

namespace {

using namespace core_tests;
using shell::ContextItem;
using shell::Navigation;

TEST(PagePolicy, NavigationsToFilesAndNewWindowsAreRefused) {
  struct Case {
    const char* url;
    Navigation kind;
    bool allowed;
  };
  // The scheme is matched without regard to case and needs no slashes, so "File:relative" is
  // refused, but it must open the address: "/no/scheme/file:x" has "file:" further in and passes.
  // A new window is refused even for addresses that are allowed in place.
  const Case cases[] = {
      {"app://localhost/index.html", Navigation::InPlace, true},
      {"https://example.com/", Navigation::InPlace, true},
      {"about:blank", Navigation::InPlace, true},
      {"file:///etc/passwd", Navigation::InPlace, false},
      {"FILE:///home/u/x.html", Navigation::InPlace, false},
      {"File:relative", Navigation::InPlace, false},
      {"app://localhost/index.html", Navigation::NewWindow, false},
      {"https://example.com/", Navigation::NewWindow, false},
      {"/no/scheme/file:x", Navigation::InPlace, true},
      {"", Navigation::InPlace, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::navigation_allowed(c.url, c.kind), c.allowed) << c.url;
  }
}

TEST(PagePolicy, TheContextMenuKeepsOnlyWhatEditsText) {
  // Both builds run the same checks because only the inspect entry may differ between them; the
  // other answers must not depend on the flag.
  for (const bool development : {false, true}) {
    SCOPED_TRACE(development ? "development build" : "release build");
    EXPECT_EQ(shell::context_item_kept(ContextItem::InspectElement, development), development);
    for (auto gone : {ContextItem::History, ContextItem::Reload, ContextItem::OpenInNewWindow,
                      ContextItem::Download}) {
      EXPECT_FALSE(shell::context_item_kept(gone, development));
    }
    EXPECT_TRUE(shell::context_item_kept(ContextItem::Other, development));
  }
}

class Drops : public Headless {};

TEST_F(Drops, ReachOnlyTheWindowTheyFellOnto) {
  ok("event.listen", {{"event", "drag-drop"}, {"handler", 7}});
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  // Emptied after the setup calls, so the single script counted below can only come from the drop.
  main->scripts.clear();
  shell::files_dropped(*app, "main", {"/home/u/a.txt", "/tmp/b c"}, {12, 34});
  const auto sent = app->emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "drag-drop");
  // The payload is compared whole: the paths keep their order, and the point becomes an object
  // with x and y.
  EXPECT_EQ(sent[0].payload, (json{{"paths", {"/home/u/a.txt", "/tmp/b c"}},
                                   {"position", {{"x", 12}, {"y", 34}}}}));
  EXPECT_EQ(sent[0].target, "main");
  ASSERT_EQ(main->scripts.size(), 1u);
  EXPECT_NE(main->scripts[0].find("/tmp/b c"), std::string::npos);
  // The second window exists before the drop, so its empty list shows that the event was aimed at
  // one window and not sent to both.
  EXPECT_TRUE(app->window_at("other")->scripts.empty());
}

}  // namespace
