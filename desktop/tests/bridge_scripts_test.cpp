#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_scripts.hpp"
#include "bridge/call_text.hpp"

namespace {

// The limits the world script enforces are the native side's own, written
// in at build time.
TEST(BridgeScripts, CarryTheNativeLimitsAndNoPlaceholder) {
  const std::string_view world = shell::kBridgeWorldScript;
  const std::string limits = std::string("{\"handler\":\"") + shell::kBridgeHandler +
                             "\",\"maxCallChars\":" + std::to_string(shell::kMaxCallChars) + "}";
  EXPECT_NE(world.find("const BRIDGE = " + limits + ";"), std::string_view::npos);
  EXPECT_EQ(world.find("__SHELL_BRIDGE__"), std::string_view::npos);
  EXPECT_NE(std::string_view(shell::kBridgePageScript).find("window.__shell__"),
            std::string_view::npos);
}

// Long answers go in parts that join back to the text, each within the
// bound and whole UTF-8 (a part the engine could not read as text would
// turn into replacement characters).
TEST(ReplyParts, JoinBackAndNeverSplitACharacter) {
  const std::string mixed =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
      "b";  // a é € 😀 b
  struct Case {
    std::string text;
    std::size_t max;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", 4, {""}},
      {"abcd", 4, {"abcd"}},
      {"abcdefghi", 4, {"abcd", "efgh", "i"}},
      {mixed, 4, {"a\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "b"}},
      {mixed,
       5,
       {"a\xc3\xa9", "\xe2\x82\xac",
        "\xf0\x9f\x98\x80"
        "b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view part : shell::reply_parts(c.text, c.max)) got.emplace_back(part);
    EXPECT_EQ(got, c.parts) << c.text << " / " << c.max;
  }
  const std::string large(3 * shell::kMaxReplyPartBytes + 7, 'x');
  const auto parts = shell::reply_parts(large);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts.back().size(), 7u);
}

TEST(LongReplies, PartsAreHandedOutInTurnAndThenForgotten) {
  shell::LongReplies kept;
  const std::string text = std::string(shell::kMaxReplyPartBytes, 'a') + "bc";
  auto room = kept.reserve(text.size());
  ASSERT_TRUE(room);
  const auto ticket = kept.keep(*room, text);
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->parts, 2u);
  // What a page may send in place of the numbers names nothing.
  for (auto [t, i] : {std::pair{0.0, 0.0}, {-1.0, 0.0}, {double(ticket->number), -1.0},
                      {double(ticket->number), 2.0}, {1e300, 0.0}, {NAN, 0.0},
                      {double(ticket->number), NAN}, {double(ticket->number + 1), 0.0}}) {
    EXPECT_EQ(kept.part(t, i), std::nullopt) << t << " / " << i;
  }
  const auto first = kept.part(double(ticket->number), 0);
  EXPECT_TRUE(first && *first == std::string(shell::kMaxReplyPartBytes, 'a'));
  EXPECT_EQ(kept.part(double(ticket->number), 1), "bc");
  // The last part taken, the answer is gone, and so are its bytes.
  EXPECT_EQ(kept.part(double(ticket->number), 0), std::nullopt);
  EXPECT_EQ(kept.bytes(), 0u);
}

TEST(LongReplies, APromisedAnswerStaysAndOneThatWouldPassTheBudgetIsRefused) {
  shell::LongReplies kept(100, 10);
  struct Held {
    std::uint64_t number;
    std::string text;
  };
  std::vector<Held> held;
  for (char c : std::string("abcd")) {  // 4 x 25 bytes fill the budget
    const std::string text(25, c);
    auto room = kept.reserve(text.size());
    ASSERT_TRUE(room) << c;
    held.push_back({kept.keep(*room, text)->number, text});
  }
  const auto refused = kept.reserve(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the answer (1 byte) was not kept: answers waiting to be read by this page may take "
            "at most 100 bytes together; read the ones under way first");
  // Every answer promised is still there, whole.
  for (const Held& h : held) {
    std::string joined;
    for (int i = 0; i < 3; ++i) joined += kept.part(double(h.number), i).value_or("?");
    EXPECT_EQ(joined, h.text);
  }
  EXPECT_TRUE(kept.reserve(100));
}

TEST(LongReplies, ANewDocumentFreesWhatTheOldOneLeftAndItsRoomsOnTheirWay) {
  shell::LongReplies kept(100, 10);
  const auto room = kept.reserve(50);
  ASSERT_TRUE(room);
  const auto ticket = kept.keep(*room, std::string(50, 'x'));
  const auto on_the_way = kept.reserve(50);
  ASSERT_TRUE(on_the_way);
  EXPECT_FALSE(kept.reserve(1));

  kept.document_changed();
  // The new document cannot read the old one's answers, even by number.
  EXPECT_EQ(kept.part(double(ticket->number), 0), std::nullopt);
  EXPECT_EQ(kept.keep(*on_the_way, std::string(50, 'y')), std::nullopt);
  EXPECT_EQ(kept.bytes(), 0u);
  EXPECT_TRUE(kept.reserve(100));
}

}  // namespace
