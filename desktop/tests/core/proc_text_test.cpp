// The readers of the process tables' text: what decides which processes
// end and which files go.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/proc_text.hpp"

namespace {

using shell::parse_proc_stat;
using shell::parse_unix_sockets;
using shell::run_of;

// Each text before it stops at the eleventh field, so the eleventh value here, 987654, lands on
// field 22, the start time. The last number is the largest an unsigned 64-bit integer holds.
const std::string kTail = " 0 0 0 0 0 0 20 0 1 0 987654 1000 100 18446744073709551615";

TEST(ProcStat, ReadsStateParentAndStartWhateverTheName) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
    std::string command = "";
    char state = '?';
    long parent = 0;
  };
  // The name runs to the last closing parenthesis. In the second text a cut at the first one would
  // give state Z and parent 5, where the process has state R and parent 9. The refused texts show
  // that a missing field or a word in place of a number gives no result, not a partly filled one.
  const std::vector<Case> cases = {
      {"a plain process", "4242 (mirovane) S 1 4242 4242 0 -1 4194560 100 0" + kTail, true, "mirovane", 'S', 1},
      {"a name with blanks and parentheses", "77 (a) Z 5 (b)) R 9 1 1 0 -1 0 0 0" + kTail, true,
       "a) Z 5 (b)", 'R', 9},
      {"an ended one not yet reaped", "12 (WebKitWebProcess) Z 4242 1 1 0 -1 0 0 0" + kTail, true,
       "WebKitWebProcess", 'Z', 4242},
      {"empty", "", false},
      {"no name", "4242 S 1", false},
      {"cut short", "4242 (x) S 1 2 3", false},
      {"no process id", "(x) S 1 4242 4242 0 -1 0 0 0" + kTail, false},
      {"a negative parent", "4242 (x) S -1 4242 4242 0 -1 0 0 0" + kTail, false},
      {"a word for the start time", "4242 (x) S 1 4242 4242 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 soon 1 2 3",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stat = parse_proc_stat(c.text);
    ASSERT_EQ(stat.has_value(), c.read);
    // A refused text has no fields to compare.
    if (!stat) continue;
    EXPECT_EQ(stat->name, c.command);
    EXPECT_EQ(stat->state, c.state);
    EXPECT_EQ(stat->parent, c.parent);
    EXPECT_EQ(stat->start_time, 987654u);
  }
}

TEST(UnixSockets, BoundPathsByInodeAndNothingFromTheHeadingOrUnboundOnes) {
  // The path is the rest of the line after the inode, so blanks in it survive. Socket 31338 has no
  // path and is left out, and a line that cannot be read is skipped without losing its neighbours.
  const std::string text =
      "Num       RefCount Protocol Flags    Type St Inode Path\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 31337 /run/user/0/webkitgtk/bus-proxy-AB12CD\n"
      "0000000000000000: 00000002 00000000 00000000 0001 03 31338\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 424 @/tmp/.X11-unix/X99\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 425 /tmp/a path with blanks\n"
      "garbage\n"
      "0000000000000000: 00000002 00000000 00010000 0001 01 notanumber /tmp/x\n";
  const std::map<std::string, std::string> expected = {
      {"31337", "/run/user/0/webkitgtk/bus-proxy-AB12CD"},
      {"424", "@/tmp/.X11-unix/X99"},
      {"425", "/tmp/a path with blanks"},
  };
  EXPECT_EQ(parse_unix_sockets(text), expected);
  EXPECT_TRUE(parse_unix_sockets("").empty());
  // The first line is dropped as the heading even when it looks like an entry.
  EXPECT_TRUE(parse_unix_sockets("0000: 1 0 0 1 1 99 /heading/only\n").empty());
}

TEST(RunOf, TheProcessInANameThatARunMade) {
  EXPECT_EQ(run_of("shell-tray-4242-Ab12Cd", "shell-tray-"), 4242);
  EXPECT_EQ(run_of("webkit-17-0", "webkit-"), 17);
  // The number must be above zero, fit its type, and be followed by a dash and at least one more
  // character.
  for (const char* name : {"shell-tray-Ab12Cd", "shell-tray-4242", "shell-tray-4242-", "shell-tray--1-x",
                           "shell-tray-0-x", "other-4242-x", "shell-tray-99999999999999999999-x"}) {
    EXPECT_EQ(run_of(name, "shell-tray-"), std::nullopt) << name;
  }
}

}  // namespace
