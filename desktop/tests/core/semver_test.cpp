/*
 * Checks the version parser from both sides: what it accepts and what it refuses. Accepted text
 * must give the expected fields and print back exactly as it was, so nothing may be normalised on
 * the way. Refused text must give an error that names the fault and quotes the input. The cases
 * sit in tables, and each loop reports the text it was at when a check fails.
 */
#include "shell/semver.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The last two fields of the expected version are the pre-release and the build metadata, without
// their leading - and +; empty means absent.
struct ValidCase {
  std::string text;
  shell::Version expected;
};

TEST(Semver, ParsesAndPrintsBack) {
  const ValidCase cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-alpha-a.b-c", {1, 0, 0, "alpha-a.b-c", ""}},
      {"1.0.0--", {1, 0, 0, "-", ""}},
      {"1.0.0-0A", {1, 0, 0, "0A", ""}},    // alphanumeric: a leading zero is fine
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata keeps leading zeros
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3---117B344092BD", {1, 0, 0, "", "21AF26D3---117B344092BD"}},
      {"1.0.0-rc.1+build-1", {1, 0, 0, "rc.1", "build-1"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = shell::parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(*v, c.expected);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(Semver, RejectsMalformedText) {
  // A purely numeric pre-release part may not start with a zero, so 01 fails here while 0A passes
  // above. 18446744073709551616 is one more than 64 bits hold. The last entry is given its length,
  // 6, so that the zero byte stays in the text instead of ending it.
  const std::string cases[] = {
      "",
      "1",
      "1.0",
      "1.0.0.0",
      "1..0",
      ".1.0",
      "1.0.",
      "01.0.0",
      "1.02.0",
      "1.0.03",
      "00.0.0",
      "v1.0.0",
      "-1.0.0",
      "+1.0.0",
      " 1.0.0",
      "1.0.0 ",
      "a.b.c",
      "1.0.0x",
      "1.0.0-",
      "1.0.0+",
      "1.0.0-+b",
      "1.0.0-alpha.",
      "1.0.0-.alpha",
      "1.0.0-alpha..1",
      "1.0.0-01",
      "1.0.0-alpha.00",
      "1.0.0-alpha_beta",
      "1.0.0-\xC3\xA9",
      "1.0.0+a+b",
      "1.0.0+a..b",
      "18446744073709551616.0.0",
      "1.99999999999999999999.0",
      std::string("1.0.0\0", 6),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto v = shell::parse_version(text);
    ASSERT_FALSE(v.has_value()) << v->to_string();
    EXPECT_NE(v.error().message.find("invalid version"), std::string::npos) << v.error().message;
  }
}

TEST(Semver, ErrorSaysWhatIsWrong) {
  struct Case {
    std::string text, says;
  };
  // Each fault has its own wording, and a number too large is told apart from one that is not a
  // number.
  const Case cases[] = {
      {"1.0", "expected MAJOR.MINOR.PATCH"},      {"01.0.0", "major version has a leading zero"},
      {"1.0.x", "patch version is not a number"}, {"1.0.0-", "empty pre-release"},
      {"1.0.0+", "empty build metadata"},         {"99999999999999999999.0.0", "too large"},
  };
  for (const auto& c : cases) {
    auto v = shell::parse_version(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_NE(v.error().message.find(c.says), std::string::npos) << v.error().message;
    EXPECT_NE(v.error().message.find("\"" + c.text + "\""), std::string::npos) << v.error().message;
  }
}

}  // namespace
