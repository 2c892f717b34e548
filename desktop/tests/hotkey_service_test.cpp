// The hot-key table, its threading, the plug-in and the page commands,
// over a fake system backend, on the in-memory platform.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "headless_app.hpp"
#include "hotkey/plugin.hpp"
#include "plugin_internal.hpp"
#include "shell/context.hpp"

namespace {

using hotkey::Code;
using hotkey::Combination;
using hotkey::Event;
using hotkey::KeyState;
using hotkey::Modifier;
using nlohmann::json;

// These two combinations serve the whole file. Their ids are what the fake system stores, so tests
// compare grabs as numbers.
const Combination alt_space{Modifier::Alt, Code::Space};
const Combination ctrl_a{Modifier::Control, Code::KeyA};

// The system side: what is grabbed, on which thread, and a refusal to give.
struct FakeSystem {
  // Holds the ids grabbed at the moment, in grab order. A refused grab adds nothing, and an ungrab
  // takes the id out again, so an empty list means the system holds no key.
  std::vector<std::uint32_t> grabbed;
  // One entry is added for each grab attempt, a refused one included, so the length also tells how
  // often the backend was asked.
  std::vector<std::thread::id> grab_threads;
  // While this is set, every grab fails with this text. It can be set between two registrations to
  // let the first through and refuse the next.
  std::optional<std::string> refusal;
  // Filled when the backend is started. Tests push events through it as the system would, so a
  // service must have been made first.
  hotkey::Backend::Sink sink;
  // "describe <id> <text>" and "grab <id>", in the order they came.
  std::vector<std::string> log;
};

// The service owns its backend through a unique pointer, so the recorded state lives in a shared
// FakeSystem that the test can still read after handing the backend over.
class FakeBackend final : public hotkey::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}
  void start(Sink sink) override { system_->sink = std::move(sink); }
  shell::Result<> grab(const Combination& c) override {
    // The thread and the log line are recorded before the refusal is looked at, so that refused
    // attempts leave a trace too.
    system_->grab_threads.push_back(std::this_thread::get_id());
    system_->log.push_back("grab " + c.to_string());
    if (system_->refusal) return shell::fail(*system_->refusal);
    system_->grabbed.push_back(c.id());
    return {};
  }
  // Erasing an id that is not in the list does nothing. Ungrabs are not logged; they show only as
  // a shorter grabbed list.
  void ungrab(const Combination& c) override { std::erase(system_->grabbed, c.id()); }
  void describe(const Combination& c, std::string_view text) override {
    system_->log.push_back("describe " + c.to_string() + " " + std::string(text));
  }

 private:
  std::shared_ptr<FakeSystem> system_;
};

using shell::testing::HeadlessRuntime;

// Members are initialised in the order they are declared, and app is taken from backend, so
// backend has to stay above it.
struct Fixture {
  std::shared_ptr<HeadlessRuntime> backend = testing_support::headless_app();
  shell::AppHandle app = backend->handle();
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();

  // The caller owns the service, while the fixture keeps a share of the fake system behind it.
  // With no argument the service gets an empty general handler, and tests then watch the
  // per-combination ones.
  std::unique_ptr<hotkey::Service> make_service(hotkey::Handler on_event = {}) {
    return std::make_unique<hotkey::Service>(app, std::make_unique<FakeBackend>(system),
                                             std::move(on_event));
  }
  // The event goes straight to the sink without asking whether the combination is grabbed. Tests
  // use this to prove that the service itself drops events for ids missing from its table.
  void press(const Combination& c) { system->sink(Event{c.id(), KeyState::Pressed}); }
  void release(const Combination& c) { system->sink(Event{c.id(), KeyState::Released}); }
};

TEST(HotkeyServiceTest, DeliversPressesAndReleasesOfRegisteredCombinations) {
  Fixture f;
  std::vector<std::string> calls;
  // This general handler hears events of every registered combination. Its "all:" prefix tells its
  // entries from those of the handler given at registration.
  auto service = f.make_service([&](const shell::AppHandle&, const Combination& c, const Event& e) {
    calls.push_back("all:" + c.to_string() + (e.state == KeyState::Pressed ? " down" : " up"));
  });
  ASSERT_TRUE(service->register_hotkey(
      alt_space, [&](const shell::AppHandle&, const Combination& c, const Event& e) {
        // The id in the event is the number the fake system stored at the grab, and the check on
        // the grabbed list below expects the same value.
        EXPECT_EQ(e.id, 0x1003eu);
        calls.push_back(c.to_string() + (e.state == KeyState::Pressed ? " down" : " up"));
      }));
  EXPECT_TRUE(service->is_registered(alt_space));
  EXPECT_EQ(f.system->grabbed, std::vector<std::uint32_t>{0x1003e});

  f.press(alt_space);
  f.release(alt_space);
  f.press(ctrl_a);  // not registered: nobody hears it
  // For each event the combination's own handler runs first and the general one second. Two events
  // with two handlers give four entries, and the press of Control+KeyA adds none.
  EXPECT_EQ(calls, (std::vector<std::string>{"Alt+Space down", "all:Alt+Space down", "Alt+Space up",
                                             "all:Alt+Space up"}));
}

TEST(HotkeyServiceTest, ADescriptionReachesTheSystemBeforeTheGrab) {
  Fixture f;
  auto service = f.make_service();
  // The text is not ASCII on purpose of the check: it must arrive in the log byte for byte.
  ASSERT_TRUE(service->register_hotkey(alt_space, {}, "창 보이기·숨기기"));
  ASSERT_TRUE(service->register_hotkey(ctrl_a, {}));
  // The log keeps arrival order, so this fails if the grab comes first. The second registration
  // has no description and therefore yields a grab line without a describe line.
  EXPECT_EQ(f.system->log, (std::vector<std::string>{"describe Alt+Space 창 보이기·숨기기",
                                                     "grab Alt+Space", "grab Control+KeyA"}));
}

// The two cases fail at different places: the first in the backend, whose text is passed on behind
// a prefix, the second in the service's own table, since the fake system has no refusal to give
// there.
TEST(HotkeyServiceTest, RefusedRegistrationsStoreNothing) {
  struct Case {
    std::string_view what;
    std::optional<std::string> refusal;
    bool registered_before;
    std::string error;
  };
  const Case cases[] = {
      {"system refuses",
       "XGrabKey failed for Space (BadAccess: another client holds the combination)", false,
       "Unable to register hotkey: XGrabKey failed for Space (BadAccess: another client holds the "
       "combination)"},
      {"already in the table", std::nullopt, true, "HotKey already registered: Alt+Space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    auto service = f.make_service();
    int first_calls = 0, second_calls = 0;
    if (c.registered_before) {
      ASSERT_TRUE(service->register_hotkey(alt_space, [&](auto&&...) { ++first_calls; }));
    }
    // Set after the optional first registration, so that a refusal can hit just the second one.
    f.system->refusal = c.refusal;
    auto result = service->register_hotkey(alt_space, [&](auto&&...) { ++second_calls; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(service->is_registered(alt_space), c.registered_before);
    // A duplicate that got as far as the backend would push the id again and make the size 2, so a
    // count of 1 shows that it was stopped earlier.
    EXPECT_EQ(f.system->grabbed.size(), c.registered_before ? 1u : 0u);
    if (c.registered_before) {
      f.press(alt_space);  // the first registration's handler is kept
      EXPECT_EQ(first_calls, 1);
    }
    // The handler of the failed registration must not have been stored; in the duplicate case it
    // would otherwise have answered the press above.
    EXPECT_EQ(second_calls, 0);
  }
}

TEST(HotkeyServiceTest, UnregisterUngrabsAndStopsDelivery) {
  Fixture f;
  auto service = f.make_service();
  int calls = 0;
  ASSERT_TRUE(service->register_hotkey(alt_space, [&](auto&&...) { ++calls; }));
  ASSERT_TRUE(service->register_hotkey(ctrl_a, [&](auto&&...) { ++calls; }));

  ASSERT_TRUE(service->unregister(alt_space));
  EXPECT_FALSE(service->is_registered(alt_space));
  // Removing one combination must leave the other grabbed, so the list is compared as a whole and
  // not just searched.
  EXPECT_EQ(f.system->grabbed, std::vector<std::uint32_t>{ctrl_a.id()});
  f.press(alt_space);
  EXPECT_EQ(calls, 0);

  // Removing twice is an error that names the combination, not a silent success.
  auto again = service->unregister(alt_space);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "HotKey not registered: Alt+Space");

  // Control+KeyA is still registered here, so this call has something to clear both in the table
  // and in the system.
  service->unregister_all();
  EXPECT_FALSE(service->is_registered(ctrl_a));
  EXPECT_TRUE(f.system->grabbed.empty());
  // Registering again after removal works.
  EXPECT_TRUE(service->register_hotkey(alt_space, {}));
}

// Handlers run outside the table's lock: one that changes the table from
// inside its own call must neither deadlock nor lose itself mid-call.
TEST(HotkeyServiceTest, HandlersMayChangeTheTableWhileCalled) {
  Fixture f;
  auto service = f.make_service();
  int alt_calls = 0, ctrl_calls = 0;
  // The handler needs the service but must not own it, because the service in turn holds the
  // handler. The plain pointer stays valid as the service outlives the presses below.
  auto* svc = service.get();
  ASSERT_TRUE(service->register_hotkey(
      alt_space, [&, svc](const shell::AppHandle&, const Combination& c, const Event&) {
        ++alt_calls;
        EXPECT_TRUE(svc->is_registered(c));
        // This removes the entry whose handler is running. The handler and its captures must
        // survive until it returns, as the following lines still use svc and ctrl_calls.
        EXPECT_TRUE(svc->unregister(c));
        EXPECT_TRUE(svc->register_hotkey(ctrl_a, [&](auto&&...) { ++ctrl_calls; }));
        EXPECT_EQ(c.to_string(), "Alt+Space");  // the argument outlives its entry
      }));
  // The first press swaps Alt+Space for Control+KeyA. The second finds no entry, so alt_calls
  // stays at 1, and the third reaches the handler that was added from inside the first.
  f.press(alt_space);
  f.press(alt_space);
  f.press(ctrl_a);
  EXPECT_EQ(alt_calls, 1);
  EXPECT_EQ(ctrl_calls, 1);
  EXPECT_EQ(f.system->grabbed, std::vector<std::uint32_t>{ctrl_a.id()});
}

TEST(HotkeyServiceTest, RegistersFromOtherThreadsThroughTheMainThread) {
  Fixture f;
  auto service = f.make_service();
  std::atomic<bool> done = false;
  shell::Result<> registered, duplicate, unregistered;
  // Each call waits for its result, which is produced on the main thread, so the worker makes
  // progress only while the loop below runs the pending work.
  std::thread worker([&] {
    registered = service->register_hotkey(alt_space, {});
    duplicate = service->register_hotkey(alt_space, {});
    unregistered = service->unregister(alt_space);
    done = true;
  });
  while (!done) f.backend->run_pending();
  // The join has to come after the loop: joining first would block the main thread that the
  // worker's calls are waiting for. After it the three results can be read without a race.
  worker.join();

  EXPECT_TRUE(registered);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message, "HotKey already registered: Alt+Space");
  EXPECT_TRUE(unregistered);
  // Three calls produced a single grab, because the duplicate was refused from the table before
  // the backend was asked.
  ASSERT_EQ(f.system->grab_threads.size(), 1u);
  // The grab ran on the thread of the test, which is the one running the pending work, although
  // the worker asked for it.
  EXPECT_EQ(f.system->grab_threads[0], std::this_thread::get_id());
}

TEST(HotkeyPluginTest, SetupMakesTheServiceReachable) {
  Fixture f;
  std::vector<std::uint32_t> seen;
  hotkey::Settings settings;
  // Shortcuts given in the settings are registered during setup without a handler of their own, so
  // the general on_event is what hears them.
  settings.shortcuts = {ctrl_a};
  settings.on_event = [&](const shell::AppHandle&, const Combination& c, const Event&) {
    seen.push_back(c.id());
  };
  // The plug-in receives a function that makes the backend, which lets a test put the fake in its
  // place or make the creation fail.
  auto plugin = hotkey::detail::make_plugin(
      settings, [&](const shell::AppHandle&) -> shell::Result<std::unique_ptr<hotkey::Backend>> {
        return std::make_unique<FakeBackend>(f.system);
      });
  EXPECT_EQ(plugin->name(), "hotkey");
  // Making the plug-in starts nothing; before setup the lookup gives null.
  EXPECT_EQ(hotkey::service(f.app), nullptr);

  ASSERT_TRUE(plugin->setup(f.app));
  auto service = hotkey::service(f.app);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->is_registered(ctrl_a));
  f.press(ctrl_a);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{ctrl_a.id()});
}

TEST(HotkeyPluginTest, SetupFailsWithoutItsSystem) {
  Fixture f;
  auto plugin = hotkey::detail::make_plugin(
      {}, [](const shell::AppHandle&) -> shell::Result<std::unique_ptr<hotkey::Backend>> {
        return shell::fail("no display is open");
      });
  // The reason given by the backend factory is kept behind a fixed prefix, and no half-made
  // service is left for the lookup to find.
  auto result = plugin->setup(f.app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The hot-key service cannot start: no display is open");
  EXPECT_EQ(hotkey::service(f.app), nullptr);
}

TEST(HotkeyPluginTest, TheManagedServiceLetsTheApplicationGo) {
  // The fake system is held by the test itself here, because it is still read and used after the
  // application has gone.
  auto system = std::make_shared<FakeSystem>();
  auto plugin = hotkey::detail::make_plugin(
      {}, [&](const shell::AppHandle&) -> shell::Result<std::unique_ptr<hotkey::Backend>> {
        return std::make_unique<FakeBackend>(system);
      });
  // A weak pointer watches the runtime without keeping it alive. A strong one would defeat the
  // check on expired below.
  std::weak_ptr<HeadlessRuntime> gone;
  std::shared_ptr<hotkey::Service> service;
  int calls = 0;
  {
    // The runtime and the handle live in this inner block, so at its end the test gives up its own
    // references to the application while plugin and service remain.
    auto backend = testing_support::headless_app();
    gone = backend;
    shell::AppHandle app = backend->handle();
    ASSERT_TRUE(plugin->setup(app));
    service = hotkey::service(app);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->register_hotkey(alt_space, [&](auto&&...) { ++calls; }));
    // A copy of the service outlives the application here on purpose.
  }
  // This fails if the plug-in, the service or anything stored in the application kept a strong
  // reference to the runtime, for instance through a cycle.
  EXPECT_TRUE(gone.expired());
  // With the application gone the service grabs nothing and calls no one.
  system->sink(Event{alt_space.id(), KeyState::Pressed});
  EXPECT_EQ(calls, 0);
  auto result = service->register_hotkey(ctrl_a, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Unable to register hotkey: the application has ended");
  // The refused registration never reached the backend, so just the grab made while the
  // application ran is listed.
  EXPECT_EQ(system->grabbed, std::vector<std::uint32_t>{alt_space.id()});
}

// The page commands, as a grant that allowed them would let a page call them.
struct PageFixture : Fixture {
  shell::CommandRegistry registry;
  // The caller stands for a local page in the window "main", the name that emitted events are
  // later expected to carry as their target.
  shell::Caller caller{"main", "main", "app://localhost/", true};

  PageFixture() {
    auto plugin = hotkey::detail::make_plugin(
        {}, [this](const shell::AppHandle&) -> shell::Result<std::unique_ptr<hotkey::Backend>> {
          return std::make_unique<FakeBackend>(system);
        });
    // Commands go into the registry first and setup follows. The plug-in object ends with this
    // constructor, so the commands must find the service through the application and not through
    // the plug-in.
    plugin->commands(registry);
    EXPECT_TRUE(plugin->setup(app));
  }
  // Looks the command up by its full dotted name and runs it directly. An unknown name becomes a
  // failed result, so a misspelt command fails the test instead of dereferencing null.
  shell::Result<json> call(std::string_view name, const json& args) {
    const shell::BuiltinCommand* command = registry.find(name);
    if (command == nullptr) return shell::fail("no command " + std::string(name));
    return (*command)(args, caller, app);
  }
};

TEST(HotkeyPageCommandsTest, PageHotkeysEmitToTheCallingWindow) {
  PageFixture f;
  ASSERT_TRUE(f.call("hotkey.register", {{"shortcut", "Control+Shift+KeyA"}}));
  const Combination combination{Modifier::Control | Modifier::Shift, Code::KeyA};
  // The short lower-case spelling must parse to the same combination as the full one, so the
  // lookup goes by combination and not by the text the page sent.
  EXPECT_EQ(f.call("hotkey.is_registered", {{"shortcut", "ctrl+shift+a"}}).value(), json(true));
  EXPECT_EQ(f.call("hotkey.is_registered", {{"shortcut", "Alt+Space"}}).value(), json(false));

  f.press(combination);
  f.release(combination);
  const auto sent = f.backend->emitted();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& [emitted, state] : {std::pair{sent[0], "Pressed"},
                                       std::pair{sent[1], "Released"}}) {
    EXPECT_EQ(emitted.event, "hotkey");
    // The payload carries the full spelling, the numeric id and the state as a word, so a page can
    // recognise the key by either text or number.
    EXPECT_EQ(
        emitted.payload,
        (json{{"shortcut", "Control+Shift+KeyA"}, {"id", combination.id()}, {"state", state}}));
    EXPECT_EQ(emitted.target, "main");
  }

  ASSERT_TRUE(f.call("hotkey.unregister", {{"shortcut", "Control+Shift+KeyA"}}));
  EXPECT_TRUE(f.system->grabbed.empty());
}

TEST(HotkeyPageCommandsTest, RegisterAllIsAllOrNothing) {
  PageFixture f;
  ASSERT_TRUE(f.call("hotkey.register", {{"shortcut", "Alt+KeyB"}}));

  // Alt+KeyA could be registered, but Alt+KeyB is taken. The check two lines on shows that the
  // first one of the list is not left behind.
  auto clash = f.call("hotkey.register_all", {{"shortcuts", {"Alt+KeyA", "Alt+KeyB"}}});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message, "HotKey already registered: Alt+KeyB");
  EXPECT_EQ(f.call("hotkey.is_registered", {{"shortcut", "Alt+KeyA"}}).value(), json(false));

  // The second text cannot be parsed, so the valid Alt+KeyC in front of it must not be registered
  // either.
  auto bad = f.call("hotkey.register_all", {{"shortcuts", {"Alt+KeyC", "Alt+Nope"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid shortcut \"Alt+Nope\": unknown key \"Nope\"");
  EXPECT_EQ(f.call("hotkey.is_registered", {{"shortcut", "Alt+KeyC"}}).value(), json(false));

  ASSERT_TRUE(f.call("hotkey.register_all", {{"shortcuts", {"Alt+KeyA", "Alt+KeyC"}}}));
  // Three grabs are Alt+KeyB from the start plus the two of this list. Leftovers of the failed
  // calls would have refused it as duplicates.
  EXPECT_EQ(f.system->grabbed.size(), 3u);
  ASSERT_TRUE(f.call("hotkey.unregister_all", json::object()));
  EXPECT_TRUE(f.system->grabbed.empty());
}

TEST(HotkeyPageCommandsTest, BadArgumentsAreClearErrors) {
  PageFixture f;
  struct Case {
    std::string_view command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"hotkey.register", json::object(),
       "Missing argument \"shortcut\" (a text such as \"Alt+Space\")"},
      {"hotkey.register",
       {{"shortcut", 62}},
       "A shortcut must be a text such as \"Alt+Space\", not 62"},
      {"hotkey.register",
       {{"shortcut", "Alt+"}},
       "Invalid shortcut \"Alt+\": a key name is missing around \"+\""},
      {"hotkey.register_all",
       {{"shortcuts", "Alt+Space"}},
       "Missing argument \"shortcuts\" (a list of texts such as \"Alt+Space\")"},
      {"hotkey.unregister", {{"shortcut", "Alt+Space"}}, "HotKey not registered: Alt+Space"},
      {"hotkey.is_registered", json(nullptr),
       "Missing argument \"shortcut\" (a text such as \"Alt+Space\")"},
  };
  for (const auto& c : cases) {
    // The trace names command and arguments, since two cases expect the same message and could not
    // be told apart by it.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto result = f.call(c.command, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  // None of the failing calls may have grabbed a key on its way to the error.
  EXPECT_TRUE(f.system->grabbed.empty());
}

}  // namespace
