// Start-up failures end the process with status 101 and their message; the
// configuration is made on its own thread with an 8 MiB stack.
#include <gtest/gtest.h>

#include <cerrno>

#include "startup.hpp"
#include "shell/command_call.hpp"
#include "shell/context.hpp"

namespace {

using mirovane::Startup;

// Stands in where a provider is required but its content does not matter: each look-up comes back
// empty.
class NoAssets final : public shell::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return {}; }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override {
    return {};
  }
  std::vector<shell::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

// The tag tells two plug-ins of the same name apart, which name() alone cannot do.
class NamedPlugin final : public shell::Plugin {
 public:
  explicit NamedPlugin(std::string name, int tag = 0) : name_(std::move(name)), tag_(tag) {}
  std::string name() const override { return name_; }
  int tag() const { return tag_; }

 private:
  std::string name_;
  int tag_;
};

// A start-up that needs neither display nor real assets: every step succeeds except build, which
// fails with a fixed message. Each test replaces just the step it is about, and one that calls
// run_with counts on build failing so that the process ends.
Startup fake_startup() {
  Startup s;
  s.hotkey_plugin = [] { return std::make_unique<NamedPlugin>("hotkey"); };
  s.setup_hook = [](const shell::AppHandle&) -> shell::Result<> { return {}; };
  s.command_handler = [](shell::CommandCall&) { return false; };
  s.assets = [] { return std::make_unique<NoAssets>(); };
  // Passing the provider on into the context lets a test check that it survives the way through
  // configuration.
  s.configure = [](std::unique_ptr<shell::AssetProvider> assets) -> shell::Result<shell::Context> {
    shell::Context c;
    c.assets = std::move(assets);
    return c;
  };
  s.build = [](shell::Builder, shell::Context) -> shell::Result<std::unique_ptr<shell::AppRunner>> {
    return shell::fail("no display in unit tests");
  };
  return s;
}

// The old plug-in is removed and the new one goes to the end, rather than taking the old place:
// "hotkey", "other", "hotkey" leaves "other" first. Tag 2 shows that the later one was kept.
TEST(Builder, AddingAPluginReplacesOneOfTheSameNameAndAppends) {
  shell::Builder b;
  b.plugin(std::make_unique<NamedPlugin>("hotkey", 1));
  b.plugin(std::make_unique<NamedPlugin>("other"));
  b.plugin(std::make_unique<NamedPlugin>("hotkey", 2));
  ASSERT_EQ(b.plugins().size(), 2u);
  EXPECT_EQ(b.plugins()[0]->name(), "other");
  EXPECT_EQ(b.plugins()[1]->name(), "hotkey");
  EXPECT_EQ(static_cast<NamedPlugin&>(*b.plugins()[1]).tag(), 2);
}

// An untouched builder has a setup step that succeeds, a handler that returns false and so claims
// no command, and no menu factory of its own, while the default menu stays on.
TEST(Builder, DefaultsSucceedDeclineAndKeepTheStandardMenu) {
  shell::Builder b;
  EXPECT_TRUE(b.setup_hook()(shell::AppHandle{}));
  shell::CommandCall call;
  EXPECT_FALSE(b.handler()(call));
  EXPECT_FALSE(b.menu_factory());
  EXPECT_TRUE(b.default_menu_on());
  EXPECT_TRUE(b.activates_at_launch());
}

TEST(Startup, ConfigurationIsMadeOnAThreadWithAn8MiBStack) {
  Startup s = fake_startup();
  // Static, so the lambda can write them without capturing them; they are read once
  // create_configuration has returned the context that the lambda made.
  static std::size_t stack = 0;
  static bool other_thread = false;
  static char name[32];
  const pthread_t main = pthread_self();
  s.configure =
      [main](std::unique_ptr<shell::AssetProvider> assets) -> shell::Result<shell::Context> {
    // Asks the running thread for its actual attributes, so the size is what the thread got, not
    // what was requested. The attributes must be destroyed after use, as the call may allocate
    // memory for them.
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), main);
    // Linux limits a thread name to 16 bytes with its terminator, so 32 are enough.
    pthread_getname_np(pthread_self(), name, sizeof name);
    shell::Context c;
    c.assets = std::move(assets);  // the provider is moved into the thread
    return c;
  };
  shell::Context c = mirovane::create_configuration(s);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, mirovane::kConfigThreadName);
  EXPECT_NE(c.assets, nullptr);
}

using StartupDeathTest = ::testing::Test;

TEST(StartupDeathTest, ThreadThatCannotBeMadeIsFatal) {
  Startup s = fake_startup();
  // Pthread functions return the error number instead of setting errno, and the message has to be
  // built from that return value: EAGAIN reads "Resource temporarily unavailable".
  s.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
  };
  EXPECT_EXIT(mirovane::create_configuration(s), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

TEST(StartupDeathTest, FailedConfigurationReportsOnItsThreadThenInRun) {
  Startup s = fake_startup();
  s.configure = [](std::unique_ptr<shell::AssetProvider>) -> shell::Result<shell::Context> {
    return shell::fail("bad version text");
  };
  bool built = false;
  s.build = [&built](shell::Builder, shell::Context) -> shell::Result<std::unique_ptr<shell::AppRunner>> {
    built = true;
    return shell::fail("unreachable");
  };
  // The pattern fixes the order: first the report naming the configuration thread, then the cause,
  // then the message of the caller that found no configuration.
  EXPECT_EXIT(mirovane::run_with(s), ::testing::ExitedWithCode(101),
              "thread 'generate-config'.*\nbad version text\nthe creation of the generated "
              "configuration failed");
  EXPECT_FALSE(built);
}

TEST(StartupDeathTest, TheBuilderRunsOneInstanceWithAToggleAction) {
  Startup s = fake_startup();
  // The build step serves as a probe: what the builder holds is put into the error text, since a
  // death test can compare the child's error output but not its variables.
  s.build = [](shell::Builder b, shell::Context) -> shell::Result<std::unique_ptr<shell::AppRunner>> {
    std::string found = b.reopen_handler() ? "reopen" : "no reopen";
    for (const auto& [name, run] : b.actions())
      found += std::string(", ") + name + (run ? "" : " (empty)");
    return shell::fail(found);
  };
  // The closing newline makes the list exact: a further action, or " (empty)" after toggle, would
  // stand before it and break the match.
  EXPECT_EXIT(mirovane::run_with(s), ::testing::ExitedWithCode(101), ": reopen, toggle\n");
}

// Actions follow the same rule as plug-ins: the replacement moves to the end. Running the entry
// shows that the second function is the one kept, as ran becomes 2 and not 1.
TEST(Builder, ActionsOfTheSameNameReplaceEachOther) {
  shell::Builder b;
  int ran = 0;
  b.action("toggle", [&](const shell::AppHandle&) { ran = 1; });
  b.action("other", [](const shell::AppHandle&) {});
  b.action("toggle", [&](const shell::AppHandle&) { ran = 2; });
  ASSERT_EQ(b.actions().size(), 2u);
  EXPECT_EQ(b.actions()[0].first, "other");
  EXPECT_EQ(b.actions()[1].first, "toggle");
  b.actions()[1].second(shell::AppHandle{});
  EXPECT_EQ(ran, 2);
  // A plain builder has no reopen handler, so one found during a launch was added by the start-up
  // code.
  EXPECT_FALSE(shell::Builder().reopen_handler());
}

// The text from build comes after the launch message and a colon, so the cause stays readable.
TEST(StartupDeathTest, BuildFailureGivesTheLaunchFailureMessage) {
  EXPECT_EXIT(mirovane::run_with(fake_startup()), ::testing::ExitedWithCode(101),
              "Mirovane 창을 실행하지 못했습니다.: no display in unit tests");
}

}  // namespace
