/*
 * Carries the application from set-up to its end and routes what pages, the desktop and the
 * platform report to it. init() registers commands, shows the bar and starts the platform; ready()
 * then makes the windows and runs the setup hook. A page's message enters at receive_message,
 * which serves a part of a long answer or passes a call through receive_call to dispatch; the
 * responder sends the answer back from the main thread. Tasks posted for later hold weak
 * references and look again at quitting_ or at the window before they act. quitting_ is the shared
 * mark of an ending: once set, closing windows, launches and actions start nothing more.
 */
#include "app/runtime.hpp"

#include <algorithm>
#include <cstdio>

#include "bridge/call_text.hpp"
#include "commands/group_support.hpp"
#include "commands/resources.hpp"
#include "dev/dev_server.hpp"
#include "net/origin.hpp"
#include "shell/app.hpp"
#include "shell/command_call.hpp"
#include "shell/context.hpp"
#include "shell/url.hpp"

namespace shell {

// Without a window the label is empty and the caller is never local. Otherwise both addresses must
// be local and the script's origin the application's, or all three must pass as the development
// server's content. The script's own address is preferred for `url`; the view's stands in when it
// is empty.
Caller caller_from(const MessageFacts& facts, const BuildSettings& build) {
  Caller caller;
  caller.window = facts.window.value_or("");
  caller.webview = caller.window;
  caller.url = facts.script_url.empty() ? facts.view_url : facts.script_url;
  caller.local = facts.window &&
                 ((is_local_url(facts.view_url) && is_local_url(facts.script_url) &&
                   facts.script_origin == kOrigin) ||
                  dev_server_content(facts.view_url, facts.script_url, facts.script_origin, build));
  return caller;
}

Caller caller_from(const MessageFacts& facts) { return caller_from(facts, BuildSettings{}); }

std::string window_closed_text(std::string_view label) {
  return "the window '" + std::string(label) + "' is closed";
}

namespace {

// A window as the application holds it: from any thread, its operations
// run on the main thread, and a window that has gone refuses them.
class MainThreadWindow final : public WindowBackend {
 public:
  MainThreadWindow(std::weak_ptr<Runtime> app, std::shared_ptr<PlatformWindow> window)
      : app_(std::move(app)), window_(std::move(window)) {}

  std::string label() const override { return window_->label(); }
  Result<bool> is_visible() override {
    return on_open<bool>([](PlatformWindow& w) { return w.is_visible(); });
  }
  Result<> hide() override { return done([](PlatformWindow& w) { w.hide(); }); }
  Result<> show() override { return done([](PlatformWindow& w) { w.show(); }); }
  Result<> set_focus() override { return done([](PlatformWindow& w) { w.set_focus(); }); }
  const std::shared_ptr<PlatformWindow>& window() const { return window_; }

 private:
  // Runs `f` on the main thread and brings its result back. `out` lives on this stack and is read
  // right after run_on_main, so that call must not return before the task has run. It stays empty
  // when the application has gone or the window is closed, and both give the same error.
  template <class T, class F>
  Result<T> on_open(F f) {
    std::optional<Result<T>> out;
    if (auto app = app_.lock()) {
      app->handle().run_on_main([&] {
        if (window_->open()) out.emplace(f(*window_));
      });
    }
    if (!out) return fail(window_closed_text(label()));
    return std::move(*out);
  }
  // Fits an operation without a result to on_open by answering true; only the error matters
  // afterwards.
  template <class F>
  Result<> done(F f) {
    auto r = on_open<bool>([&](PlatformWindow& w) {
      f(w);
      return true;
    });
    if (!r) return std::unexpected(r.error());
    return {};
  }

  std::weak_ptr<Runtime> app_;
  std::shared_ptr<PlatformWindow> window_;
};

}  // namespace

// A handle with another backend fails the cast and gives nullptr, so callers must check.
std::shared_ptr<PlatformWindow> platform_window(const Window& window) {
  auto* handle = dynamic_cast<MainThreadWindow*>(&window.backend());
  return handle ? handle->window() : nullptr;
}

// Turns limits on the content into limits on the whole window by adding `chrome` to the heights;
// widths stay. With a chrome of 40, a minimum of 800 by 600 becomes 800 by 640. A limit that is
// not set stays unset.
SizeLimits window_limits(const SizeLimits& content, int chrome) {
  auto grown = [&](std::pair<int, int> size) {
    // An unbounded height stays unbounded.
    if (size.second < kUnboundedLength) {
      // The cap keeps a height just under the bound from growing past kUnboundedLength.
      size.second = std::min(size.second + chrome, kUnboundedLength);
    }
    return size;
  };
  SizeLimits out;
  if (content.min) out.min = grown(*content.min);
  if (content.max) out.max = grown(*content.max);
  return out;
}

// One given side is enough to set a limit, and the other gets a value that does not restrict: 0
// for a minimum, kUnboundedLength for a maximum. A minimum width of 400 alone gives {400, 0}.
PlatformWindow::PlatformWindow(WindowSettings settings) : settings_(std::move(settings)) {
  const WindowSettings& s = settings_;
  if (s.placeholder_colour) placeholder_ = parse_colour(*s.placeholder_colour);
  if (s.min_width || s.min_height) {
    limits_.min = {int(s.min_width.value_or(0)), int(s.min_height.value_or(0))};
  }
  if (s.max_width || s.max_height) {
    limits_.max = {int(s.max_width.value_or(kUnboundedLength)),
                   int(s.max_height.value_or(kUnboundedLength))};
  }
}

// Renders first and records after, so that a failed rendering leaves bar_ and its window list
// describing the menu before.
Result<> Runtime::show_menu_bar(const Menu& menu, std::uint64_t window_list) {
  if (auto r = render_menu_bar(menu, window_list); !r) return r;
  bar_ = menu;
  bar_window_list_ = window_list;
  return {};
}

namespace {

// Searches depth first and stops at the first check item with this object; an item of another kind
// with the same object is passed over, though its own items are still searched. The result tells
// the caller whether to try the next submenu.
bool mark_checked(std::vector<MenuItem>& items, std::uint64_t object, bool checked) {
  for (MenuItem& item : items) {
    if (item.object == object && item.kind == MenuItem::Kind::Check) {
      item.checked = checked;
      return true;
    }
    if (mark_checked(item.items, object, checked)) return true;
  }
  return false;
}

}  // namespace

void Runtime::bar_item_checked(std::uint64_t object, bool checked) {
  // The toolkit's item shows the new state already; the model follows, so
  // that the next comparison with what the page wants sees it.
  if (!bar_) return;
  for (Submenu& s : bar_->submenus) {
    if (mark_checked(s.items, object, checked)) return;
  }
}

// Takes over the builder's parts and does no more: handle() needs a shared_ptr that already owns
// the object, which does not exist during construction. What needs a handle waits for init().
Runtime::Runtime(Builder& builder, Context context)
    : context_(std::make_unique<Context>(std::move(context))),
      plugins_(builder.take_plugins()),
      setup_(builder.setup_hook()),
      handler_(builder.handler()),
      menu_factory_(builder.menu_factory()),
      default_menu_(builder.default_menu_on()),
      activate_at_launch_(builder.activates_at_launch()),
      reopen_(builder.reopen_handler()),
      actions_(builder.actions()) {}

Runtime::~Runtime() = default;

// Stops at the first failure and leaves the earlier steps done. Plug-ins register their commands
// before the platform starts, but their setup runs after it, when the platform is there to use.
Result<> Runtime::init() {
  if (!context_->assets) return fail("no asset provider was given");
  for (auto [key, bytes] : context_->assets->entries()) asset_keys_.emplace(key);

  add_core_commands(commands_);
  for (auto& plugin : plugins_) plugin->commands(commands_);

  // A menu factory wins over the default menu. With neither, menu_ stays empty and no bar is
  // rendered here.
  if (menu_factory_) {
    auto menu = menu_factory_(handle());
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
  } else if (default_menu_) {
    auto menu = standard_menu(context_->package);
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
  }

  // The application's bar, before any window: each shows it from the start.
  if (menu_) {
    if (auto r = show_menu_bar(*menu_, 0); !r) return r;
  }
  if (auto r = start_platform(); !r) return r;

  const AppHandle app = handle();
  for (auto& plugin : plugins_) {
    if (auto r = plugin->setup(app); !r) {
      return fail("plugin " + plugin->name() + " failed to set up: " + r.error().message);
    }
  }
  return {};
}

void Runtime::window_focused() { window_focused_menus(handle()); }

void Runtime::ready() {
  for (const auto& settings : context_->config.windows) {
    if (!settings.create_at_start) continue;
    // A window that cannot be made at start is fatal, unlike a failure of create_window later,
    // which its caller receives as an error.
    if (auto w = create_window(settings); !w) fatal("Failed to setup app: " + w.error().message);
  }
  context_->assets->setup();
  if (auto r = setup_(handle()); !r) {
    // The windows were shown before the hook ran; let them reach the screen
    // before the report ends the process.
    wait_until_on_screen();
    fatal("Failed to setup app: error encountered during setup hook: " + r.error().message);
  }
}

std::shared_ptr<PlatformWindow> Runtime::find_window(std::string_view label) const {
  for (const auto& w : windows_) {
    // A closed window can still be in the list until window_closed removes it. Passing over it
    // here also lets create_window use its label again in the meantime.
    if (w->label() == label && w->open()) return w;
  }
  return nullptr;
}

std::vector<std::shared_ptr<PlatformWindow>> Runtime::open_windows() const {
  std::vector<std::shared_ptr<PlatformWindow>> out;
  for (const auto& w : windows_) {
    if (w->open()) out.push_back(w);
  }
  return out;
}

Result<std::shared_ptr<PlatformWindow>> Runtime::create_window(const WindowSettings& settings) {
  if (find_window(settings.label)) {
    return fail("a window labelled '" + settings.label + "' already exists");
  }
  // Checked before anything is made, because the window's constructor has no way to report a
  // colour that does not parse.
  if (settings.placeholder_colour && !parse_colour(*settings.placeholder_colour)) {
    return fail("window '" + settings.label + "': '" + *settings.placeholder_colour +
                "' is not a colour");
  }
  auto window = make_window(settings, start_url(settings));
  if (!window) return window;
  // Listed before the menus are shown, so that the new window is found among the open ones.
  windows_.push_back(*window);
  // A window made later shows the page's menus as the others do.
  show_page_menus(handle());
  return window;
}

std::optional<Window> Runtime::window(std::string_view label) {
  std::shared_ptr<PlatformWindow> found;
  handle().run_on_main([&] { found = find_window(label); });
  if (!found) return std::nullopt;
  // The handle holds the application weakly and the window strongly: it does not keep the
  // application alive, and the window object stays valid after closing, when its operations report
  // an error.
  return Window(std::make_shared<MainThreadWindow>(weak_from_this(), std::move(found)));
}

std::vector<Window> Runtime::windows() {
  std::vector<Window> out;
  handle().run_on_main([&] {
    for (const auto& w : open_windows()) {
      out.emplace_back(std::make_shared<MainThreadWindow>(weak_from_this(), w));
    }
  });
  return out;
}

std::string Runtime::start_url(const WindowSettings& settings) const {
  return start_address(settings.start, context_->config.build, std::string(kOrigin) + "/");
}

// Drops what belonged to the former document: its event listeners and its long answers. The
// LongReplies object itself stays for the next document, whereas window_closed removes it as well.
void Runtime::document_changed(std::string_view label) {
  events_.forget_webview(label);
  if (auto w = find_window(label)) w->page_recovery().document_committed();
  if (auto it = long_replies_.find(label); it != long_replies_.end()) it->second->document_changed();
}

void Runtime::page_lost(PlatformWindow& window, PageLoss loss,
                        PageRecovery::Clock::time_point now) {
  // PageRecovery decides from the losses so far whether to reload, explain or stop. Stop ends here
  // after the log line, so a page that keeps dying cannot cause endless loading.
  PageRecovery& recovery = window.page_recovery();
  const auto step = recovery.on_loss(now);
  const int losses = recovery.losses_in_a_row();
  using Step = PageRecovery::Step;
  std::fprintf(stderr, "the web process of window '%s' %s (%d in a row); %s\n",
               window.label().c_str(), loss == PageLoss::OutOfMemory ? "ran out of memory" : "died",
               losses,
               step == Step::Reload    ? "loading the page again"
               : step == Step::Explain ? "giving up"
                                       : "the page that explains was lost too; loading nothing more");
  std::fflush(stderr);
  if (step == Step::Stop) return;
  // From the event loop, not from within the engine's report.
  run_later(*this, window.shared_from_this(),
            [weak = weak_from_this(), step, loss, losses](PlatformWindow& w) {
              // The task holds the runtime weakly, so a queued reload does not keep an ending
              // application alive.
              auto self = weak.lock();
              if (!self) return;
              const std::string start = self->start_url(w.settings());
              if (step == Step::Reload) {
                w.load(start);
              } else {
                w.load_html(page_loss_html(loss, losses, start));
              }
            });
}

void Runtime::window_closed(const PlatformWindow* window) {
  events_.forget_webview(window->label());
  if (auto it = long_replies_.find(window->label()); it != long_replies_.end()) {
    // Answers under way share this object and may outlive the map's entry. Telling it that the
    // document went lets them find nobody waiting instead of keeping their text.
    it->second->document_changed();
    long_replies_.erase(it);
  }
  // May release the last reference to the window.
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
  // The last window closed: the application ends, and nothing vetoes it.
  if (windows_.empty() && !quitting_) {
    quitting_ = true;
    quit();
  }
}

std::vector<std::string> Runtime::action_names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : actions_) out.push_back(name);
  return out;
}

// Gathers a burst into one idle task. Three launches before it runs give one call of the reopen
// handler, then the three `then` callbacks in order. Without a reopen handler, or once quitting,
// `then` is dropped uncalled.
void Runtime::second_launch(std::function<void()> then) {
  if (quitting_ || !reopen_) return;
  if (then) after_reopen_.push_back(std::move(then));
  if (reopen_pending_) return;
  reopen_pending_ = true;
  // At idle priority: after every request queued now, so that a flood of
  // launches costs one reopen, and behind an end signal.
  post_idle([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->reopen_pending_ = false;
    // The flag is reset and the callbacks are taken out before the handler runs, so a launch
    // arriving during it queues a fresh task and does not disturb the loop below.
    auto after = std::move(self->after_reopen_);
    self->after_reopen_.clear();
    if (self->quitting_) return;
    // A window that stopped loading its lost page shows it again: the
    // user asked for the application.
    for (const auto& w : self->open_windows()) {
      if (!w->page_recovery().stopped()) continue;
      // Recovery is told of the request before the load, which takes the window out of its stopped
      // state.
      w->page_recovery().page_requested();
      w->load(self->start_url(w->settings()));
    }
    self->reopen_(self->handle());
    for (auto& f : after) f();
  });
}

void Runtime::action_asked(std::string_view name) {
  if (quitting_) return;
  if (std::ranges::none_of(actions_, [&](const auto& a) { return a.first == name; })) return;
  asked_actions_.emplace_back(name);
  // A longer queue means that a Next is already posted or running and will reach this name in its
  // turn; posting another would run two actions in one round.
  if (asked_actions_.size() > 1) return;
  struct Next {
    std::weak_ptr<Runtime> weak;
    void operator()() const {
      auto self = weak.lock();
      if (!self || self->asked_actions_.empty()) return;
      if (self->quitting_) {
        self->asked_actions_.clear();
        return;
      }
      const std::string name = self->asked_actions_.front();
      for (const auto& [known, run] : self->actions_) {
        if (known == name) run(self->handle());
      }
      self->asked_actions_.pop_front();
      // Posts a copy of itself rather than looping, which gives other events a turn between two
      // actions.
      if (!self->asked_actions_.empty()) self->post(*this);
    }
  };
  post(Next{weak_from_this()});
}

void Runtime::end_windows() {
  quitting_ = true;
  asked_actions_.clear();
  // open_windows() returns its own list, so a window that leaves windows_ while being destroyed
  // does not upset this loop.
  for (const auto& w : open_windows()) w->destroy();
  ResourceTable::of(handle()).clear();
}

void Runtime::end_requested() {
  // An end under way finishes as it began; a second request would only
  // cut it short.
  if (quitting_) return;
  quitting_ = true;
  exit(0);
}

void Runtime::emit(std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string> target) {
  // The task owns the runtime and a copy of the event's name, since the caller's view may be gone
  // by the time it runs. Listeners are looked up at delivery, and one whose window has closed by
  // then is skipped.
  auto self = shared_from_this();
  auto deliver = [self, name = std::string(event), payload, target] {
    for (const auto& d : self->events_.route(name, payload, target)) {
      if (auto w = self->find_window(d.webview)) w->run_bridge_script(event_script(d.event));
    }
  };
  if (on_main_thread()) {
    deliver();
  } else {
    post(deliver);
  }
}

// Makes the store on first use. Other methods only look it up, so a web view that never made a
// valid call has none.
std::shared_ptr<LongReplies> Runtime::long_replies(std::string_view label) {
  auto it = long_replies_.find(label);
  if (it == long_replies_.end()) {
    it = long_replies_.emplace(std::string(label), std::make_shared<LongReplies>()).first;
  }
  return it->second;
}

// A "part" field that is text or a number marks a request for a part; anything else is treated as
// a call. A field that should be a number and is not reads as -1.
void Runtime::receive_message(const MessageFields& message, MessageFacts facts,
                              std::function<void(WorldReply)> reply) {
  auto text = [&](std::string_view name) -> std::optional<std::string> {
    auto v = message(name);
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
  };
  auto number = [&](std::string_view name) {
    auto v = message(name);
    auto* d = std::get_if<double>(&v);
    return d ? *d : -1.0;
  };
  if (!std::holds_alternative<std::monostate>(message("part"))) {
    // A part of a long answer: its text, or null when it is not kept.
    std::optional<std::string> part;
    if (facts.window) {
      if (auto it = long_replies_.find(*facts.window); it != long_replies_.end()) {
        part = it->second->part(number("part"), number("index"));
      }
    }
    reply(part ? WorldReply{WorldReply::Kind::Text, std::move(*part)} : WorldReply{});
    return;
  }
  // Only here do the script's origin and address enter the facts. A missing one becomes empty, and
  // caller_from then names the view's address.
  facts.script_origin = text("origin").value_or("");
  facts.script_url = text("href").value_or("");
  receive_call(text("call"), facts, std::move(reply));
}

void Runtime::receive_call(std::optional<std::string> text, const MessageFacts& facts,
                           std::function<void(WorldReply)> reply) {
  auto parsed = text ? parse_call(*text) : std::unexpected(Error{"invalid call"});
  if (!parsed || !facts.window || !find_window(*facts.window)) {
    // The refusal carries the call's id where it could be read, so the page can match it to its
    // request; otherwise the id is null.
    const auto id = parsed ? parsed->id : nlohmann::json(nullptr);
    reply({WorldReply::Kind::Text,
           reply_text(id, false, parsed ? "invalid call: no window" : parsed.error().message)});
    return;
  }
  AppHandle app = handle();
  const nlohmann::json id = parsed->id;
  // Held by the answer itself: if the window closes and another takes its label, a late answer
  // still goes to the old store and not to the new page's.
  auto kept = long_replies(*facts.window);
  CommandCall call{
      std::move(parsed->name), std::move(parsed->args), caller_from(facts, context_->config.build),
      Responder([reply, id, app, kept](bool ok, const nlohmann::json& result) {
        // Refused here, on the thread that made it, before it travels:
        // what is on its way counts as much as what is waiting. A long
        // text's room is taken before its answer is written, so that one
        // refused costs no copy of it.
        std::optional<LongReplies::Room> room;
        std::optional<std::string> refused;
        // Leaves either `room` or `refused` set; the steps below tell by these two whether the
        // answer is kept, sent whole or replaced by the refusal.
        auto take = [&](std::uint64_t bytes) {
          auto r = kept->reserve(bytes);
          if (r) {
            room = *r;
          } else {
            refused = reply_text(id, false, r.error().message);
          }
        };
        constexpr std::size_t kEnvelope = 64;  // {"id":…,"ok":true,"value":"…"}
        // Only a successful text can be sized before it is written. With parts of 1000 bytes, a
        // text of 950 counts as 1014 and reserves at once; one of 900 counts as 964 and does not.
        if (ok && result.is_string() &&
            result.get_ref<const std::string&>().size() + kEnvelope > kept->part_bytes()) {
          take(result.get_ref<const std::string&>().size() + kEnvelope);
        }
        std::string answer = refused ? std::move(*refused) : reply_text(id, ok, result);
        // A text of 2000 double quotes reserves 2064 bytes but needs over 4000 once escaped. The
        // first room is given back before the second is asked for, so the answer is not counted
        // twice.
        if (room && answer.size() > room->bytes) {
          // Escapes made it longer than its room: taken again at its size.
          kept->release(*room);
          room.reset();
        }
        // Catches what the estimate did not: long objects and arrays, errors, and texts that grew
        // through escapes. A refusal is sent as it is and takes no room.
        if (!room && !refused && answer.size() > kept->part_bytes()) {
          take(answer.size());
          if (refused) answer = std::move(*refused);
        }
        auto deliver = [reply, kept, room, answer = std::move(answer)]() mutable {
          if (!room) {
            reply({WorldReply::Kind::Text, std::move(answer)});
            return;
          }
          // In its place, where the world fetches it from.
          const auto ticket = kept->keep(*room, std::move(answer));
          if (!ticket) return;  // its document went: nobody waits for it
          // The page's world gets only the ticket and the number of parts; it then asks for each
          // through receive_message.
          reply({WorldReply::Kind::Object,
                 nlohmann::json{{"parts", ticket->number}, {"count", ticket->parts}}.dump()});
        };
        if (app.on_main_thread()) {
          deliver();
        } else {
          // Moved on, not copied: an answer may be tens of megabytes.
          app.post(std::move(deliver));
        }
      })};
  dispatch(context_->permissions, commands_, handler_, std::move(call), app);
}

// The cast is to a reference, so a handle with another backend throws std::bad_cast rather than
// giving null.
Runtime& runtime(const AppHandle& app) { return dynamic_cast<Runtime&>(app.backend()); }

void run_later(Runtime& app, const std::shared_ptr<PlatformWindow>& window,
               std::function<void(PlatformWindow&)> task) {
  // Posted tasks always queue, so the answer goes first.
  app.post([weak = std::weak_ptr<PlatformWindow>(window), task = std::move(task)] {
    // Holding the window weakly lets it be released while the task waits, and open() covers a
    // window that is closed but still referenced.
    if (auto w = weak.lock(); w && w->open()) task(*w);
  });
}

}  // namespace shell
