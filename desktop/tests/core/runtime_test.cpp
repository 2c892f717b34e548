// The runtime on the in-memory platform: start-up and ready, ending with
// the last window, the event registry and where events go.
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/end_signals.hpp"
#include "app/events.hpp"
#include "bridge/call_text.hpp"
#include "headless_fixture.hpp"
#include "shell/command_call.hpp"

namespace {

using namespace core_tests;

// Adds nothing to the base; it only gives these tests a suite name of their own.
class Runtime : public Headless {};

TEST_F(Runtime, StartsThePlatformThenMakesTheStartWindowsAtTheirAddress) {
  EXPECT_TRUE(app->platform_started);
  EXPECT_EQ(main->url, "app://localhost/");
  EXPECT_EQ(ok("window.list"), json::array({"main"}));
  EXPECT_EQ(app->commands().contains("window.maximize"), true);
}

TEST_F(Runtime, WindowsShowTheApplicationsMenuFromTheStart) {
  ASSERT_TRUE(app->menu());
  ASSERT_TRUE(main->bar);
  EXPECT_EQ(*main->bar, *app->menu());
  // The new window is given no menu here, yet it ends up with the same bar as main.
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  EXPECT_EQ(app->window_at("other")->bar, main->bar);
}

// Limits are of the content area; the window's are those plus its menu
// bar, and an unbounded height stays unbounded.
TEST(WindowLimits, AddTheMenuBarToTheContentsHeight) {
  using shell::SizeLimits;
  struct Case {
    const char* what;
    SizeLimits content;
    int chrome;
    SizeLimits window;
  };
  const int most = shell::kUnboundedLength;
  // Only the height grows: a minimum of 300 by 200 with a bar of 24 becomes 300 by 224. The sum is
  // capped, so a maximum height 10 below the unbounded value plus 24 gives the unbounded value and
  // does not pass it.
  const Case cases[] = {
      {"none", {}, 24, {}},
      {"a minimum", {{{300, 200}}, {}}, 24, {{{300, 224}}, {}}},
      {"both, no bar", {{{300, 200}}, {{800, 600}}}, 0, {{{300, 200}}, {{800, 600}}}},
      {"an unbounded height", {{}, {{800, most}}}, 24, {{}, {{800, most}}}},
      {"a height near the most", {{}, {{800, most - 10}}}, 24, {{}, {{800, most}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::window_limits(c.content, c.chrome), c.window) << c.what;
  }
}

// A window that gets its first menu bar gets its limits again, for the
// toolkit to measure them around the same content.
TEST_F(Runtime, AMenuBarThatComesLaterKeepsTheLimitsOfTheContent) {
  shell::Builder builder;
  // With the default menu main would have a bar from the start, and there would be no first bar to
  // test.
  builder.default_menu(false);
  start(std::move(builder));
  ASSERT_FALSE(main->bar);
  ok("window.set_min_size", {{"width", 300}, {"height", 200}});
  // Each command answers with an id that the next one takes: the item goes into the submenu, the
  // submenu into the menu, and the menu's id is the rid that is set.
  const json item = ok("menu.create_item", {{"text", "Eins"}});
  const json submenu = ok("menu.create_submenu", {{"text", "Datei"}, {"items", {item}}});
  // Drops what setting the minimum size logged, so that the log checked below holds only the
  // effects of the menu.
  main->log.clear();
  ok("menu.set_app_menu", {{"rid", ok("menu.create_menu", {{"items", {submenu}}})}});
  app->run_pending();
  // The order matters: the bar has to be in place before the limits are applied, since the
  // window's height limits include it. The limits handed over are still those of the content, 300
  // by 200, with no bar added.
  EXPECT_EQ(main->log, (std::vector<std::string>{"menu_bar 1", "limits"}));
  EXPECT_EQ(main->applied_limits->min, (std::pair{300, 200}));
}

TEST(RuntimeBuild, AnApplicationWithoutAssetsIsRefused) {
  shell::Context context;
  // A window is configured, so the missing assets are what the build stops at.
  context.config.windows = {window_settings("main")};
  auto built = HeadlessRuntime::build({}, std::move(context));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "no asset provider was given");
}

TEST_F(Runtime, LabelsStayUniqueAndARefusedWindowIsReported) {
  auto again = app->create_window(window_settings("main"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a window labelled 'main' already exists");
  // Makes the platform turn the next window down. Its text must reach the caller unchanged, and
  // the label must not stay behind in the window list.
  app->refuse_window = "no room";
  auto refused = app->create_window(window_settings("other"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no room");
  EXPECT_EQ(ok("window.list"), json::array({"main"}));
}

TEST_F(Runtime, TheLastWindowClosingEndsTheApplicationOnce) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  ok("window.close", {{"label", "other"}});
  // After the answer, from the event loop.
  EXPECT_TRUE(app->window_at("other"));
  // Closing takes two steps: the command answers while the window still exists, and the event loop
  // then removes it. A test that looks for the effect has to run the loop first.
  app->run_pending();
  EXPECT_FALSE(app->window_at("other"));
  EXPECT_FALSE(app->quit_asked);
  // Without a label the command closes the window that called it, here main, which is the last
  // one.
  ok("window.close");
  app->run_pending();
  EXPECT_TRUE(app->quit_asked);
  EXPECT_TRUE(app->open_windows().empty());
}

// The application's handle on a window: from another thread its
// operations run on the main thread, and once the window has gone each
// is refused with the same text.
TEST_F(Runtime, WindowHandlesRunOnTheMainThreadAndRefuseAClosedWindow) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  auto other = app->handle().window("other");
  ASSERT_TRUE(other);
  std::optional<shell::Result<bool>> seen;
  // Set after the result is stored, so once the main thread reads true it may read the result as
  // well.
  std::atomic<bool> done = false;
  // Hiding comes first, so the visibility read after it must be false. Both calls need the main
  // thread to run the loop; joining the worker before that would leave each thread waiting for the
  // other.
  std::thread worker([&] {
    (void)other->hide();
    seen = other->is_visible();
    done = true;
  });
  // The worker waits for the loop; this thread is the main one.
  while (!done) app->run_pending();
  worker.join();
  EXPECT_EQ(*seen, false);
  EXPECT_EQ(app->window_at("other")->log, (std::vector<std::string>{"hide"}));

  // The handle outlives its window, so every use from here on must come back as an error.
  app->window_at("other")->destroy();
  const std::string closed = "the window 'other' is closed";
  EXPECT_EQ(other->is_visible().error().message, closed);
  // These three share one signature and fit in one list; is_visible returns a bool and is checked
  // on its own above.
  for (auto op : {&shell::Window::show, &shell::Window::hide, &shell::Window::set_focus}) {
    auto r = ((*other).*op)();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, closed);
  }
}

// A termination signal: a normal end while the application runs; nothing
// more once an end is under way, which would cut it short.
TEST_F(Runtime, AnEndAskedForBySignalIsANormalEndUnlessOneIsUnderWay) {
  ok("window.close");
  app->run_pending();
  ASSERT_TRUE(app->quit_asked);
  // In these tests the end of the process shows up as a thrown Exited, so no throw means that the
  // request was ignored.
  EXPECT_NO_THROW(app->end_requested());

  // A fresh application, since the first one is already ending.
  start();
  try {
    app->end_requested();
    ADD_FAILURE() << "the application did not end";
  } catch (const shell::testing::Exited& e) {
    EXPECT_EQ(e.status, 0);
  }
  // The request just caught counts as an end under way, so a second signal does nothing.
  EXPECT_NO_THROW(app->end_requested());
}

TEST(RuntimeStart, AFailingSetupHookEndsWithTheReportOnceTheWindowsAreShown) {
  // The block runs in a child process, because it ends the process for real. A failed build leaves
  // with 3, which cannot be mistaken for the 101 expected of the failing hook. The assets are
  // empty but present, as the build refuses to go on without a provider.
  EXPECT_EXIT(
      {
        shell::Builder builder;
        builder.setup(
            [](const shell::AppHandle&) -> shell::Result<> { return shell::fail("no agent"); });
        shell::Context context;
        context.config.windows = {window_settings("main")};
        context.assets =
            std::make_unique<shell::testing::MemoryAssets>(std::map<std::string, std::string>{});
        auto app = HeadlessRuntime::build(std::move(builder), std::move(context));
        if (!app) std::exit(3);
        (*app)->ready();
      },
      ::testing::ExitedWithCode(101),
      "Failed to setup app: error encountered during setup hook: no agent");
}

TEST(EventNames, PlainShortNamesOnly) {
  for (const char* good : {"a", "drag-drop", "app:theme_changed", "x/y.z", "Z9"}) {
    EXPECT_TRUE(shell::check_event_name(good)) << good;
  }
  EXPECT_EQ(shell::check_event_name("").error().message,
            "an event name must have 1 to 256 characters");
  // One character over the limit of 256.
  EXPECT_FALSE(shell::check_event_name(std::string(257, 'a')));
  // Letters means ASCII letters, so an accented one is refused along with blanks, quotes, line
  // breaks and angle brackets.
  for (const char* bad : {"a b", "a'b", "é", "a\nb", "<x>"}) {
    EXPECT_EQ(shell::check_event_name(bad).error().message,
              "the event name '" + std::string(bad) +
                  "' may hold only letters, digits and the characters - _ : / .");
  }
}

TEST(EventRegistry, APageMayOnlyRemoveItsOwnListeners) {
  shell::EventRegistry events;
  const auto mine = events.listen("ping", "main").value();
  // The id alone is not enough: the label must be that of the listener's owner. A wrong owner, an
  // id not handed out and a listener already removed all give the same false, and a refused call
  // leaves the registry as it was.
  EXPECT_FALSE(events.unlisten(mine, "other"));
  EXPECT_EQ(events.listeners("ping").size(), 1u);
  EXPECT_FALSE(events.unlisten(mine + 1, "main"));
  EXPECT_TRUE(events.unlisten(mine, "main"));
  EXPECT_FALSE(events.unlisten(mine, "main"));
  EXPECT_TRUE(events.listeners("ping").empty());
}

class Events : public Headless {
 protected:
  // The events a window's page was handed, as the bridge script carries them.
  static std::vector<json> delivered(const HeadlessWindow& w) {
    // Takes each script apart again: the fixed head and tail are cut off, which leaves a
    // JavaScript string literal. The first parse turns that literal into text and the second turns
    // the text into the event object. Scripts pile up on the window, so the count covers all
    // deliveries so far.
    std::vector<json> out;
    const std::string head = "document.dispatchEvent(new CustomEvent('__shell_event__', { detail: ";
    for (const auto& s : w.scripts) {
      EXPECT_TRUE(s.starts_with(head)) << s;
      const auto literal =
          s.substr(head.size(), s.size() - head.size() - std::string(" }));").size());
      out.push_back(json::parse(json::parse(literal).get<std::string>()));
    }
    return out;
  }
};

TEST_F(Events, AnotherPageCannotRemoveAListener) {
  ASSERT_TRUE(app->create_window(window_settings("other", false)));
  const json id = ok("event.listen", {{"event", "ping"}});
  // There are two commands that remove a listener, and both must check the owner.
  for (const char* command : {"event.unlisten", "app.remove_listener"}) {
    EXPECT_EQ(error(command, {{"id", id}}, "other"), "this web view has no listener " + id.dump());
  }
  // Main still hears the event, which proves that the refused removals changed nothing.
  ok("event.emit", {{"event", "ping"}, {"payload", 1}}, "other");
  ASSERT_EQ(delivered(*main).size(), 1u);
  ok("event.unlisten", {{"id", id}});
  ok("event.emit", {{"event", "ping"}});
  EXPECT_EQ(delivered(*main).size(), 1u);
}

TEST_F(Events, ReachOnlyTheListeningDocument) {
  auto other = app->create_window(window_settings("other", false));
  ASSERT_TRUE(other);
  const json id = ok("event.listen", {{"event", "ping"}});
  ok("event.emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}, "other");
  EXPECT_EQ(delivered(*main),
            (std::vector<json>{{{"event", "ping"}, {"id", id}, {"payload", {{"n", 1}}}}}));
  // The sender itself gets no script, because its page does not listen.
  EXPECT_TRUE(app->window_at("other")->scripts.empty());

  // emit_to reaches only its target.
  ok("event.emit_to", {{"event", "ping"}, {"target", "other"}});
  EXPECT_EQ(delivered(*main).size(), 1u);

  // The next document starts with no listeners.
  app->navigate("main", "https://example.com/");
  ok("event.emit", {{"event", "ping"}}, "other");
  EXPECT_EQ(delivered(*main).size(), 1u);
}

TEST_F(Events, EventTextIsAStringLiteralEvenWhenNotUtf8) {
  // The byte FF is not valid UTF-8 and comes back as the replacement character. The quote and the
  // parenthesis after it must stay data and not end the literal. The script is put on the window
  // directly, so no listener is needed.
  main->scripts = {shell::event_script({{"event", "x"}, {"payload", "a\xff'\"); alert(1); //"}})};
  EXPECT_EQ(delivered(*main)[0]["payload"], "a\uFFFD'\"); alert(1); //");
}

TEST_F(Events, ThemeListenersHearTheSystemChange) {
  ok("app.add_listener", {{"event", "theme_changed"}});
  app->change_system_theme(true);
  ASSERT_EQ(delivered(*main).size(), 1u);
  EXPECT_EQ(delivered(*main)[0]["payload"], (json{{"theme", "dark"}}));
  // An unknown name is refused with the list of known ones, so a misspelt event does not wait in
  // silence.
  EXPECT_EQ(error("app.add_listener", {{"event", "nope"}}),
            "'nope' is not an application event (known: theme_changed)");
}

}  // namespace

namespace {

TEST(EndSignals, TermIntAndHangUpLessThoseIgnoredAtStart) {
  // The test runner may itself start with some ignored (a background job).
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction before[3] {}, set {};
  for (int i = 0; i < 3; ++i) {
    // Sets a known start: with all three at their default, the full list is expected whatever the
    // runner passed on.
    set.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(signals[i], &set, &before[i]), 0);
  }
  EXPECT_EQ(shell::end_signals(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
  set.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &set, nullptr);
  EXPECT_EQ(shell::end_signals(), (std::vector<int>{SIGTERM, SIGINT}));
  // Signal settings belong to the whole process, so the runner's own are put back for the tests
  // that follow.
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
}

// A long answer goes in parts that the isolated world fetches; what one
// document did not read is gone for the next, even asked for by number.
TEST_F(Runtime, ALongAnswerGoesInPartsAndOnlyToItsOwnDocument) {
  shell::Builder builder;
  builder.command_handler([](shell::CommandCall& call) {
    // The character at the end takes three bytes, so the answer is not plain ASCII throughout.
    call.responder.resolve(std::string(call.args.at("n").get<std::size_t>(), 'x') + "\xea\xb0\x80");
    return true;
  });
  start(std::move(builder));
  // Two full parts and a little more: the 5 extra bytes, the last character and the JSON around
  // the value spill into a third part, which is the count expected below.
  const std::size_t n = 2 * shell::kMaxReplyPartBytes + 5;
  EXPECT_EQ(ok("long", {{"n", n}}), std::string(n, 'x') + "\xea\xb0\x80");

  // Promised, not yet read, and then the document changes.
  shell::MessageFacts facts{"main", main->url, "app://localhost", main->url};
  // Stands in for the page's message: a field is looked up by name, and one that was not sent
  // comes back empty.
  shell::MessageFields message = [&](std::string_view name) -> shell::MessageField {
    if (name == "call") return json{{"id", 1}, {"name", "long"}, {"args", {{"n", n}}}}.dump();
    if (name == "origin") return facts.script_origin;
    if (name == "href") return facts.script_url;
    return {};
  };
  shell::WorldReply promised;
  app->receive_message(message, facts, [&](shell::WorldReply r) { promised = std::move(r); });
  // A long answer is not sent itself; the reply is a ticket with the number to ask for and the
  // count of parts.
  ASSERT_EQ(promised.kind, shell::WorldReply::Kind::Object);
  const json ticket = json::parse(promised.text);
  EXPECT_EQ(ticket.at("count"), 3);
  auto part = [&](double index) {
    // The starting text shows up in the checks if no reply comes at all.
    shell::WorldReply r{shell::WorldReply::Kind::Text, "unanswered"};
    app->receive_message(
        [&](std::string_view name) -> shell::MessageField {
          if (name == "part") return ticket.at("parts").get<double>();
          if (name == "index") return index;
          return {};
        },
        facts, [&](shell::WorldReply got) { r = std::move(got); });
    return r;
  };
  const auto first = part(0);
  EXPECT_EQ(first.kind, shell::WorldReply::Kind::Text);
  EXPECT_EQ(first.text.size(), shell::kMaxReplyPartBytes);
  EXPECT_TRUE(first.text.starts_with(R"({"id":1,"ok":true,"value":"xxx)"));
  // The facts sent with the message stay the same, so it is the change of document that makes the
  // unread part 1 unavailable.
  app->navigate("main", "app://localhost/");
  EXPECT_EQ(part(1).kind, shell::WorldReply::Kind::Null);
}

}  // namespace
