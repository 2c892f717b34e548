#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_scripts.hpp"
#include "call_text.hpp"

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

TEST(LongReplies, PartsAreHandedOutInTurnAndOnlyTheNewestAreKept) {
  shell::LongReplies kept;
  const std::string text = std::string(shell::kMaxReplyPartBytes, 'a') + "bc";
  const auto ticket = kept.keep(text);
  ASSERT_EQ(ticket.parts, 2u);
  // What a page may send in place of the numbers names nothing.
  for (auto [t, i] : {std::pair{0.0, 0.0}, {-1.0, 0.0}, {double(ticket.number), -1.0},
                      {double(ticket.number), 2.0}, {1e300, 0.0}, {NAN, 0.0},
                      {double(ticket.number), NAN}, {double(ticket.number + 1), 0.0}}) {
    EXPECT_EQ(kept.part(t, i), std::nullopt) << t << " / " << i;
  }
  const auto first = kept.part(double(ticket.number), 0);
  EXPECT_TRUE(first && *first == std::string(shell::kMaxReplyPartBytes, 'a'));
  EXPECT_EQ(kept.part(double(ticket.number), 1), "bc");
  // The last part taken, the answer is gone.
  EXPECT_EQ(kept.part(double(ticket.number), 0), std::nullopt);

  std::vector<shell::LongReplies::Ticket> tickets;
  for (std::size_t i = 0; i <= shell::LongReplies::kKept; ++i) tickets.push_back(kept.keep(text));
  EXPECT_EQ(kept.part(double(tickets.front().number), 1), std::nullopt);
  EXPECT_EQ(kept.part(double(tickets.back().number), 1), "bc");
}

}  // namespace
