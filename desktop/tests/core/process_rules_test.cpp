// The rules for what the process leaves in the system: which folder may
// be the runtime directory, whose records name which run, how long the
// end waits for the engine's helpers.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/process_rules.hpp"

namespace {

using shell::FolderFacts;

TEST(RuntimeDirRule, RefusesWhatCannotServeAndSaysWhy) {
  const unsigned me = 1000;
  const std::string long_path = "/" + std::string(90, 'r');
  struct Case {
    const char* path;
    std::optional<FolderFacts> facts;
    std::optional<std::string> write_fault;
    std::optional<std::string> fault;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt, std::nullopt, "is not set"},
      {"", std::nullopt, std::nullopt, "is not set"},
      {"run/user", FolderFacts{true, me, 0700}, std::nullopt, "(run/user) is not an absolute path"},
      {"/gone", std::nullopt, std::nullopt, "(/gone) cannot be used: No such file or directory"},
      {"/file", FolderFacts{false, me, 0600}, std::nullopt, "(/file) is not a directory"},
      {"/theirs", FolderFacts{true, 0, 0700}, std::nullopt, "(/theirs) belongs to another user"},
      {"/open", FolderFacts{true, me, 0750}, std::nullopt, "(/open) is open to other users"},
      {long_path.c_str(), FolderFacts{true, me, 0700}, std::nullopt,
       "(" + long_path + ") is too long a path for the sockets made in it"},
      {"/full", FolderFacts{true, me, 0700}, "it has no room: No space left on device",
       "(/full): it has no room: No space left on device"},
      {"/run/user/1000", FolderFacts{true, me, 0700}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    bool probed = false;
    const auto fault = shell::runtime_dir_fault(c.path, c.facts, "No such file or directory", me, [&] {
      probed = true;
      return c.write_fault;
    });
    EXPECT_EQ(fault, c.fault) << (c.path ? c.path : "(null)");
    // Nothing is written into a folder that fails the other checks.
    EXPECT_EQ(probed, !c.fault || c.write_fault) << (c.path ? c.path : "(null)");
  }
}

TEST(RuntimeDirRule, APrivateOneGoesOnlyWhereNobodyElseCanWrite) {
  EXPECT_EQ(shell::private_base_fault({true, 1000, 01777}, 1000), "other users can write in it");
  EXPECT_EQ(shell::private_base_fault({true, 0, 0755}, 1000), "it belongs to another user");
  EXPECT_EQ(shell::private_base_fault({false, 1000, 0700}, 1000), "not a directory");
  EXPECT_EQ(shell::private_base_fault({true, 1000, 0755}, 1000), std::nullopt);
}

TEST(RunRecord, NamesTheRunOnlyWhenWhole) {
  EXPECT_EQ(shell::parse_run_record(shell::run_record_text(4242)), 4242);
  for (const char* cut : {"", "4242", "42a\n", "-5\n", "0\n", "\n"}) {
    EXPECT_EQ(shell::parse_run_record(cut), std::nullopt) << cut;
  }
}

TEST(RunRecord, AnEndedProcessNotYetReapedHasEnded) {
  EXPECT_TRUE(shell::run_ended('Z'));
  EXPECT_TRUE(shell::run_ended('X'));
  EXPECT_FALSE(shell::run_ended('S'));
  // Without a process table, a process that exists runs.
  EXPECT_FALSE(shell::run_ended(std::nullopt));
}

TEST(HelperWait, EndsWhenTheHelpersHaveOrSoonAfterTheirStorageIsSaved) {
  using shell::HelperWait;
  {
    HelperWait wait(0);
    EXPECT_TRUE(wait.keep_waiting(1000, true, true));
    EXPECT_FALSE(wait.keep_waiting(2000, false, false));
  }
  {
    // The network helper ended at 1 s: the others get half a second more.
    HelperWait wait(0);
    EXPECT_TRUE(wait.keep_waiting(1'000'000, true, false));
    EXPECT_TRUE(wait.keep_waiting(1'400'000, true, true));
    EXPECT_FALSE(wait.keep_waiting(1'500'000, true, false));
  }
  {
    // A hung network helper holds the end up five seconds at most.
    HelperWait wait(10);
    EXPECT_TRUE(wait.keep_waiting(5'000'009, true, true));
    EXPECT_FALSE(wait.keep_waiting(5'000'010, true, true));
  }
}

TEST(PrivateBus, ListensWhereItIsToldWithTheAddressEscaped) {
  const std::string own = shell::private_bus_config(std::string("/tmp/a b&c/bus"));
  EXPECT_NE(own.find("<listen>unix:path=/tmp/a%20b%26c/bus</listen>"), std::string::npos) << own;
  const std::string fresh = shell::private_bus_config(std::nullopt);
  EXPECT_NE(fresh.find("<listen>unix:tmpdir=/tmp</listen>"), std::string::npos);
  // It activates nothing.
  EXPECT_EQ(fresh.find("servicedir"), std::string::npos);
}

}  // namespace
