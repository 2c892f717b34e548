/*
 * Checks what the application's own command handler takes, what it declines, and how routing
 * reports both to a page. The first tests call the handler directly, with a responder that records
 * into Answers: a taken call returns true and has been answered, a declined one returns false with
 * its responder unused. The Routing tests pass calls through dispatch with an empty built-in
 * registry, so a successful answer can only come from the handler. There a declined name turns
 * into an error, and remote callers are refused.
 */
#include "command_handler.hpp"

#include <string>

#include <gtest/gtest.h>

#include "headless_app.hpp"
#include "permissions.hpp"
#include "shell/app.hpp"
#include "shell/command_call.hpp"

namespace {

using nlohmann::json;
using testing_support::Answers;

constexpr const char* kAddress = "http://127.0.0.1:4877/health";

TEST(HandleCommand, AnswersDaemonStatusWhateverTheArguments) {
  const json args[] = {
      nullptr, json::object(), json::array({1, 2}), "x", json{{"deep", {{"deeper", {1, 2, 3}}}}},
      4877};
  for (const json& a : args) {
    Answers answers;
    {
      // The call is destroyed before the answers are counted, so a second answer sent on
      // destruction would show up.
      shell::CommandCall call{"daemon_status", a, testing_support::local_main(),
                              answers.responder()};
      EXPECT_TRUE(mirovane::handle_command(call));
      EXPECT_TRUE(call.responder.answered());
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list[0].ok);
    EXPECT_EQ(answers.list[0].value, json(kAddress));
    EXPECT_EQ(answers.list[0].value.dump(), "\"http://127.0.0.1:4877/health\"");
  }
}

TEST(HandleCommand, DeclinesEveryOtherNameWithoutAnswering) {
  // Near misses in case, spacing, length and prefix. The name with a NUL is given as 14
  // characters, one more than "daemon_status", so a comparison that stops at the NUL would wrongly
  // accept it.
  const std::string names[] = {
      "Daemon_status",
      "DAEMON_STATUS",
      "daemon_status ",
      " daemon_status",
      "daemon_statu",
      "daemon",
      "",
      "daemon_statuses",
      "daemon-status",
      std::string("daemon_status\0", 14),
      "window.daemon_status",
  };
  for (const std::string& name : names) {
    Answers answers;
    shell::CommandCall call{name, nullptr, testing_support::local_main(), answers.responder()};
    EXPECT_FALSE(mirovane::handle_command(call)) << name;
    EXPECT_FALSE(call.responder.answered()) << name;
    EXPECT_TRUE(answers.list.empty()) << name;
  }
}

class Routing : public ::testing::Test {
 protected:
  std::vector<testing_support::Answer> call(std::string name, json args, shell::Caller caller) {
    Answers answers;
    shell::dispatch(table_, builtins_, mirovane::handle_command,
                    shell::CommandCall{std::move(name), std::move(args), std::move(caller),
                                       answers.responder()},
                    app_);
    // Returned without waiting, so these tests rely on dispatch answering before it returns.
    return answers.list;
  }

  shell::PermissionTable table_ = mirovane::config::permission_table();
  shell::CommandRegistry builtins_;
  shell::AppHandle app_{testing_support::headless_app()->handle()};
};

TEST_F(Routing, DaemonStatusFromLocalContentAnswersRepeatedly) {
  for (int i = 0; i < 3; ++i) {
    const auto answers = call("daemon_status", json{{"ignored", i}}, testing_support::local_main());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].value, kAddress);
  }
}

TEST_F(Routing, OtherNamesAreNotFoundWithTheNameAsSent) {
  // The name must come back unchanged, with its trailing space or its UTF-8 bytes intact.
  for (const std::string name :
       {"Daemon_status", "daemon_status ", "daemon", "x", "\xEC\x83\x81\xED\x83\x9C"}) {
    const auto answers = call(name, nullptr, testing_support::local_main());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].value, "Command " + name + " not found");
  }
}

TEST_F(Routing, RemoteContentIsRefusedEvenDaemonStatus) {
  // Both names get the same refusal, so the caller's origin is judged before the name is looked
  // up.
  for (const std::string name : {"daemon_status", "anything"}) {
    const auto answers = call(name, nullptr, testing_support::remote_main());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, "Command " + name + " not allowed by ACL");
  }
}

}  // namespace
