/*
 * Checks the path of a command call from the permission check to its single answer. Dispatch
 * consults the permission table, then runs a registered built-in or offers the call to the
 * application's handler, and the outcome leaves through a Responder. The Responder tests come
 * first because the rest relies on their rule: one call gives exactly one answer, even if the
 * command throws, stays silent or hands the work to another thread. The Dispatch fixture holds the
 * table, registry and handler that its tests share, and individual tests change these before
 * calling.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "headless_app.hpp"
#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/command_call.hpp"

namespace {

using nlohmann::json;
using testing_support::Answers;

// Responder

TEST(Responder, SendsOnlyTheFirstAnswer) {
  // The answer list is declared outside the inner block so that it outlives the responder and
  // would also catch an answer sent on destruction.
  Answers answers;
  {
    shell::Responder r = answers.responder();
    EXPECT_FALSE(r.answered());
    r.resolve(1);
    EXPECT_TRUE(r.answered());
    r.resolve(2);
    r.reject("late");
  }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_TRUE(answers.list[0].ok);
  EXPECT_EQ(answers.list[0].value, 1);
}

// A command that forgets to answer must not leave the page waiting, so the destructor sends a
// rejection in its place.
TEST(Responder, UnansweredRejectsOnDestruction) {
  Answers answers;
  { shell::Responder r = answers.responder(); }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_FALSE(answers.list[0].ok);
  EXPECT_EQ(answers.list[0].value, "The command ended without sending an answer");
}

// The duty to answer belongs to one object at a time. After the move the old one counts as
// answered, so destroying it, or whatever is moved out of it, sends nothing.
TEST(Responder, MovingHandsOnTheDuty) {
  Answers answers;
  {
    shell::Responder a = answers.responder();
    shell::Responder b(std::move(a));
    // Reading the moved-from object is intended here; its state is part of what is tested.
    EXPECT_TRUE(a.answered());  // the moved-from one owes nothing
    { shell::Responder gone(std::move(a)); }
    EXPECT_TRUE(answers.list.empty());
    b.resolve("done");
  }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0].value, "done");
}

TEST(Responder, AssigningOverAnUnansweredOneRejectsIt) {
  Answers first, second;
  {
    shell::Responder r = first.responder();
    // The assignment discards a responder that still owes an answer, so the first call is rejected
    // at this point and not at the end of the block. The second call stays open until it is
    // resolved.
    r = second.responder();
    ASSERT_EQ(first.list.size(), 1u);
    EXPECT_FALSE(first.list[0].ok);
    EXPECT_TRUE(second.list.empty());
    r.resolve(true);
  }
  EXPECT_EQ(first.list.size(), 1u);
  ASSERT_EQ(second.list.size(), 1u);
  EXPECT_TRUE(second.list[0].ok);
}

// The sink throws on the first attempt, before it records anything. The responder then calls it
// again with a rejection that can be encoded, which is why exactly one entry is expected.
TEST(Responder, AnAnswerTheSinkCannotSendBecomesARejection) {
  std::vector<testing_support::Answer> sent;
  shell::Responder r([&](bool ok, const json& v) {
    const std::string encoded = v.dump();  // throws on invalid UTF-8
    sent.push_back({ok, json::parse(encoded)});
  });
  r.resolve(json("bad \xFF byte"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].ok);
  EXPECT_TRUE(sent[0].value.get<std::string>().starts_with("The answer could not be sent: "));
}

TEST(Responder, RejectionTextsAreMadeValidUtf8) {
  Answers answers;
  // The byte C3 opens a two-byte UTF-8 sequence, but '(' cannot continue it. The lone byte is
  // replaced by U+FFFD, which is EF BF BD in UTF-8, and the bracket is kept.
  answers.responder().reject("name \xC3( end");
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0].value, "name \xEF\xBF\xBD( end");
  EXPECT_NO_THROW((void)answers.list[0].value.dump());
}

// Registry

TEST(CommandRegistry, NamesAreGroupDotCommandAndLaterAddsReplace) {
  shell::CommandRegistry registry;
  registry.add("window", "is_visible", [](const json&, const shell::Caller&, shell::AppHandle&) {
    return shell::Result<json>(1);
  });
  // The two versions return 1 and 2, so the value read at the end tells which one the registry
  // kept.
  registry.add("window", "is_visible", [](const json&, const shell::Caller&, shell::AppHandle&) {
    return shell::Result<json>(2);
  });
  registry.add("app", "name", [](const json&, const shell::Caller&, shell::AppHandle&) {
    return shell::Result<json>("x");
  });
  EXPECT_TRUE(registry.contains("window.is_visible"));
  EXPECT_FALSE(registry.contains("window"));
  EXPECT_FALSE(registry.contains("is_visible"));
  // The names come back sorted, not in the order of adding: 'app.name' was added last and stands
  // first.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"app.name", "window.is_visible"}));
  shell::AppHandle app;
  EXPECT_EQ((*registry.find("window.is_visible"))(json(), {}, app).value(), 2);
}

TEST(CommandTexts, AreExact) {
  EXPECT_EQ(shell::not_allowed_text("window.hide"), "Command window.hide not allowed by ACL");
  EXPECT_EQ(shell::not_found_text("x"), "Command x not found");
  // An empty name is not treated specially, so two spaces remain in the text.
  EXPECT_EQ(shell::not_found_text(""), "Command  not found");
}

// Routing

class Dispatch : public ::testing::Test {
 protected:
  // The table and the registry are filled to differ on purpose. 'test.refused' is registered but
  // not granted, and 'menu.popup' is granted but not registered, so tests can tell a refusal from
  // a missing command. The grants are copies of the one for 'test.read', which covers local
  // content in 'main'.
  Dispatch() : app_(testing_support::headless_app()->handle()) {
    table_.allowed["test.read"] = {{{"main"}, {}, shell::LocalContent{}, {}}};
    table_.allowed["test.fails"] = table_.allowed["test.read"];
    table_.allowed["test.throws_json"] = table_.allowed["test.read"];
    table_.allowed["test.throws_std"] = table_.allowed["test.read"];
    table_.allowed["test.throws_other"] = table_.allowed["test.read"];
    table_.allowed["test.object"] = table_.allowed["test.read"];
    table_.allowed["menu.popup"] = table_.allowed["test.read"];
    builtins_.add("test", "read",
                  [this](const json& args, const shell::Caller&, shell::AppHandle&) {
                    ++builtin_runs_;
                    return shell::Result<json>(args);
                  });
    builtins_.add("test", "refused", [this](const json&, const shell::Caller&, shell::AppHandle&) {
      // This count would betray a built-in that ran although the table refused it.
      ++builtin_runs_;
      return shell::Result<json>(nullptr);
    });
    builtins_.add("test", "fails",
                  [](const json&, const shell::Caller&, shell::AppHandle&) -> shell::Result<json> {
                    return shell::fail("no such window: x");
                  });
    builtins_.add("test", "throws_json",
                  [](const json& args, const shell::Caller&, shell::AppHandle&) {
                    // Depending on the arguments, either the lookup or the conversion to int
                    // throws one of the JSON library's exceptions, which dispatch reports as
                    // invalid arguments.
                    return shell::Result<json>(args.at("count").get<int>() + 1);
                  });
    builtins_.add("test", "throws_std",
                  [](const json&, const shell::Caller&, shell::AppHandle&) -> shell::Result<json> {
                    throw std::runtime_error("disk on fire");
                  });
    builtins_.add("test", "throws_other",
                  [](const json&, const shell::Caller&, shell::AppHandle&) -> shell::Result<json> {
                    // An int is not a std::exception and has no text of its own, so it reaches the
                    // branch for unknown failures.
                    throw 42;
                  });
    builtins_.add("test", "object", [](const json&, const shell::Caller&, shell::AppHandle&) {
      return shell::Result<json>(
          json{{"width", 1100}, {"height", 720}, {"list", {1, "two", nullptr}}});
    });
    // Returning true claims the call, and returning false lets dispatch answer 'not found'. The
    // name is recorded first, so a test sees that the handler was asked even when it declines or
    // throws.
    handler_ = [this](shell::CommandCall& call) {
      handler_names_.push_back(call.name);
      if (call.name == "app_cmd") {
        call.responder.resolve("handled");
        return true;
      }
      if (call.name == "app_throws") throw std::runtime_error("handler broke");
      if (call.name == "app_silent") return true;  // claims it, never answers
      return false;
    };
  }

  // The call object is a temporary that is gone before the list is returned. A rejection sent by
  // an unanswered responder's destructor is therefore already in the result.
  std::vector<testing_support::Answer> call(std::string name, json args, shell::Caller caller) {
    Answers answers;
    dispatch(table_, builtins_, handler_,
             shell::CommandCall{std::move(name), std::move(args), std::move(caller),
                                answers.responder()},
             app_);
    return answers.list;
  }

  shell::PermissionTable table_;
  shell::CommandRegistry builtins_;
  shell::CommandHandler handler_;
  shell::AppHandle app_;
  int builtin_runs_ = 0;
  std::vector<std::string> handler_names_;
};

struct RouteCase {
  std::string name;
  json args;
  shell::Caller caller;
  bool ok;
  json value;
  // Two refusals can have the same text, so this tells whether the application's handler was asked
  // at all.
  bool reaches_handler;
};

TEST_F(Dispatch, Routes) {
  using testing_support::local_main;
  using testing_support::remote_main;
  // The content is local, but the window is not the one named in the grants. Built-ins are refused
  // for it, while application commands still go through.
  const shell::Caller other_window{"settings", "settings", "app://localhost/", true};
  const RouteCase cases[] = {
      {"test.read", {{"a", 1}}, local_main(), true, {{"a", 1}}, false},
      {"test.read", nullptr, other_window, false, "Command test.read not allowed by ACL", false},
      {"test.read", nullptr, remote_main(), false, "Command test.read not allowed by ACL", false},
      {"test.refused", nullptr, local_main(), false, "Command test.refused not allowed by ACL",
       false},
      {"test.fails", nullptr, local_main(), false, "no such window: x", false},
      {"test.object", nullptr, local_main(), true,
       json{{"width", 1100}, {"height", 720}, {"list", {1, "two", nullptr}}}, false},
      // Application commands from local content skip the table.
      {"app_cmd", nullptr, local_main(), true, "handled", true},
      {"app_cmd", nullptr, other_window, true, "handled", true},
      {"Unknown Name ", nullptr, local_main(), false, "Command Unknown Name  not found", true},
      {"", nullptr, local_main(), false, "Command  not found", true},
      // A name shaped like a built-in that no one registered is an
      // application command.
      {"window.no_such", nullptr, local_main(), false, "Command window.no_such not found", true},
      // Catalogue names stay built-in where nothing registered them.
      {"hotkey.register", nullptr, local_main(), false,
       "Command hotkey.register not allowed by ACL", false},
      {"menu.popup", nullptr, local_main(), false, "Command menu.popup not found", false},
      // From remote content the table decides, and it grants nothing here.
      {"app_cmd", nullptr, remote_main(), false, "Command app_cmd not allowed by ACL", false},
      {"test.read", nullptr, remote_main("app://localhost/index.html"), false,
       "Command test.read not allowed by ACL", false},
      {"app_throws", nullptr, local_main(), false, "Command app_throws failed: handler broke",
       true},
      {"app_silent", nullptr, local_main(), false, "The command ended without sending an answer",
       true},
  };
  for (const RouteCase& c : cases) {
    // The names are cleared for each row, or a call from an earlier row would count as reaching
    // the handler.
    handler_names_.clear();
    const auto answers = call(c.name, c.args, c.caller);
    // The size is checked with an assertion because the lines below read the first element.
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].ok, c.ok) << c.name;
    EXPECT_EQ(answers[0].value, c.value) << c.name;
    EXPECT_EQ(!handler_names_.empty(), c.reaches_handler) << c.name;
  }
}

// Both refusals have to happen before the built-in starts, since refusing afterwards would be too
// late for a command with side effects. The granted call at the end proves that the counter works.
TEST_F(Dispatch, RefusedBuiltinsNeverRun) {
  call("test.refused", nullptr, testing_support::local_main());
  call("test.read", nullptr, testing_support::remote_main());
  EXPECT_EQ(builtin_runs_, 0);
  call("test.read", nullptr, testing_support::local_main());
  EXPECT_EQ(builtin_runs_, 1);
}

TEST_F(Dispatch, TableGovernsApplicationCommandsWhenTheyAreDeclared) {
  // Once application commands are declared, the table decides for local content too, so the call
  // that needed no grant before is now refused without asking the handler.
  table_.has_app_commands = true;
  auto answers = call("app_cmd", nullptr, testing_support::local_main());
  EXPECT_EQ(answers[0].value, "Command app_cmd not allowed by ACL");
  EXPECT_TRUE(handler_names_.empty());

  table_.allowed["app_cmd"] = {{{}, {}, shell::RemoteContent{"http://127.0.0.1:*/*"}, {}}};
  answers = call("app_cmd", nullptr, testing_support::remote_main());
  EXPECT_EQ(answers[0].value,
            "Command app_cmd not allowed by ACL");  // no window or web-view pattern
  // The same grant with a window pattern now matches. Content and window must both fit; the remote
  // address alone was not enough in the step before.
  table_.allowed["app_cmd"] = {{{"main"}, {}, shell::RemoteContent{"http://127.0.0.1:*/*"}, {}}};
  answers = call("app_cmd", nullptr, testing_support::remote_main());
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].value, "handled");
}

// An exception in a built-in must become a rejection and not leave dispatch. Only the start of
// each text is compared, because the end of the JSON messages is worded by the library.
TEST_F(Dispatch, BuiltinsThatThrowAreRejectionsWithClearTexts) {
  struct Case {
    std::string name;
    json args;
    std::string starts_with;
  };
  const Case cases[] = {
      {"test.throws_json", nullptr, "Command test.throws_json failed: invalid arguments: "},
      {"test.throws_json", json{{"count", "seven"}},
       "Command test.throws_json failed: invalid arguments: "},
      {"test.throws_json", json::array(), "Command test.throws_json failed: invalid arguments: "},
      {"test.throws_std", nullptr, "Command test.throws_std failed: disk on fire"},
      {"test.throws_other", nullptr, "Command test.throws_other failed: unknown failure"},
  };
  for (const Case& c : cases) {
    const auto answers = call(c.name, c.args, testing_support::local_main());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_TRUE(answers[0].value.get<std::string>().starts_with(c.starts_with)) << answers[0].value;
  }
  // Good arguments still work afterwards.
  const auto answers = call("test.throws_json", json{{"count", 6}}, testing_support::local_main());
  // The same registry is used after the failures, and 6 + 1 gives 7.
  EXPECT_EQ(answers[0].value, 7);
}

TEST_F(Dispatch, AnEmptyHandlerDeclines) {
  // With no handler set, dispatch must not try to call one; the answer is the same as when a
  // handler declines.
  handler_ = nullptr;
  const auto answers = call("app_cmd", nullptr, testing_support::local_main());
  EXPECT_EQ(answers[0].value, "Command app_cmd not found");
}

}  // namespace

namespace {

// A deferred command receives the responder itself and may answer after dispatch has returned. The
// permission check still comes first, and throwing or dropping the responder still gives one
// rejection.
TEST(DeferredCommands, AnswerLaterFromAnotherThreadAndAreCheckedLikeTheOthers) {
  shell::PermissionTable table;
  table.allowed["slow.work"] = {{{"main"}, {}, shell::LocalContent{}, {}}};
  table.allowed["slow.throws"] = table.allowed["slow.work"];
  table.allowed["slow.drops"] = table.allowed["slow.work"];
  shell::CommandRegistry registry;
  std::vector<std::thread> workers;
  registry.add_deferred(
      "slow", "work",
      [&](const json& args, const shell::Caller&, shell::AppHandle&, shell::Responder responder) {
        // The worker may run after the handler has returned, so the arguments are copied and the
        // responder is moved into the lambda. It is mutable because resolving changes the
        // responder it holds.
        workers.emplace_back(
            [args, r = std::move(responder)]() mutable { r.resolve(args.at("n").get<int>() * 2); });
      });
  registry.add_deferred("slow", "throws",
                        [](const json&, const shell::Caller&, shell::AppHandle&, shell::Responder) {
                          // The throw also destroys the responder, yet the one answer expected is
                          // the exception's text, not the one for a call that ended unanswered.
                          throw std::runtime_error("no worker");
                        });
  registry.add_deferred(
      "slow", "drops",
      [](const json&, const shell::Caller&, shell::AppHandle&, shell::Responder) {});
  // This command is left out of the table, so an answer of 'ran' would show that the check was
  // skipped.
  registry.add_deferred("slow", "refused",
                        [](const json&, const shell::Caller&, shell::AppHandle&,
                           shell::Responder r) { r.resolve("ran"); });
  EXPECT_TRUE(registry.contains("slow.work"));
  EXPECT_EQ(registry.names(),
            (std::vector<std::string>{"slow.drops", "slow.refused", "slow.throws", "slow.work"}));

  shell::AppHandle app(testing_support::headless_app()->handle());
  struct Case {
    std::string name;
    shell::Caller caller;
    bool ok;
    json value;
  };
  const Case cases[] = {
      {"slow.work", testing_support::local_main(), true, 42},
      {"slow.work", testing_support::remote_main(), false, "Command slow.work not allowed by ACL"},
      {"slow.refused", testing_support::local_main(), false,
       "Command slow.refused not allowed by ACL"},
      {"slow.throws", testing_support::local_main(), false,
       "Command slow.throws failed: no worker"},
      {"slow.drops", testing_support::local_main(), false,
       "The command ended without sending an answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    shell::dispatch(table, registry, nullptr,
                    shell::CommandCall{c.name, json{{"n", 21}}, c.caller, answers.responder()},
                    app);
    // The answer to 'slow.work' comes from another thread, so the list may still be empty when
    // dispatch returns. With n = 21 the worker sends 42.
    answers.wait_for(1);
    // Joining before the row ends keeps the worker from outliving the answer list it writes to.
    // The vector is then emptied, because a thread cannot be joined twice.
    for (auto& w : workers) w.join();
    workers.clear();
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0].ok, c.ok);
    EXPECT_EQ(answers.list[0].value, c.value);
  }
  // A later registration of either kind replaces the earlier one.
  registry.add("slow", "work", [](const json&, const shell::Caller&, shell::AppHandle&) {
    return shell::Result<json>("now at once");
  });
  // A name belongs to one kind at a time: adding the immediate version must also remove the
  // deferred one, or the registry would hold two commands under one name.
  EXPECT_EQ(registry.find_deferred("slow.work"), nullptr);
  EXPECT_NE(registry.find("slow.work"), nullptr);
}

}  // namespace
