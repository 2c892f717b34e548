#pragma once
// The running application, platform-free: start and ready sequence, the
// windows by label, calls from pages and their caller, event routing, and
// the end when the last window closes. A platform derives from it and
// fills in the primitives below.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/events.hpp"
#include "platform.hpp"
#include "shell/app_handle.hpp"
#include "shell/command.hpp"
#include "shell/hooks.hpp"

namespace shell {

class Builder;  // shell/app.hpp
class Plugin;
struct BuildSettings;  // shell/config.hpp

// The engine's facts about a message from a page's bridge: which window's
// web view it came through (none when that window is gone), the address
// the web view shows now, and the origin and address that the bridge's
// isolated script read from its own document.
struct MessageFacts {
  std::optional<std::string> window;
  std::string view_url;
  std::string script_origin;
  std::string script_url;
};

// A message from a page's isolated bridge world, as the platform reads the
// engine's value: the field `name` when it is a string or a number.
using MessageField = std::variant<std::monostate, std::string, double>;
using MessageFields = std::function<MessageField(std::string_view name)>;

// What goes back to the isolated world for a message: a text, an object
// (its JSON text), or null.
struct WorldReply {
  enum class Kind { Text, Object, Null };
  Kind kind = Kind::Null;
  std::string text;
};

class LongReplies;

// Who is calling: the window and web view by label, the calling
// document's address, and whether it is the application's own content. A
// document is local only when the web view agrees with it, so one on its
// way out cannot pass for the one coming in. A development build counts
// its development server's page as its own as well.
Caller caller_from(const MessageFacts& facts);
Caller caller_from(const MessageFacts& facts, const BuildSettings& build);

class Runtime : public AppBackend, public std::enable_shared_from_this<Runtime> {
 public:
  Runtime(Builder& builder, Context context);
  ~Runtime() override;

  // The build steps once the platform's event loop exists: commands, the
  // menu, the platform's own set-up, then the plug-ins'.
  Result<> init();
  // Once the event loop runs: the windows made at start, the assets'
  // set-up, then the application's setup hook. A failing hook ends the
  // process once its windows are on screen.
  void ready();

  // AppBackend
  std::optional<Window> window(std::string_view label) override;
  std::vector<Window> windows() override;
  const Context& context() const override { return *context_; }
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target) override;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  const CommandRegistry& commands() const { return commands_; }
  EventRegistry& events() { return events_; }
  const std::optional<Menu>& menu() const { return menu_; }
  bool has_asset(std::string_view key) const { return asset_keys_.contains(key); }
  bool activates_at_launch() const { return activate_at_launch_; }

  std::shared_ptr<PlatformWindow> find_window(std::string_view label) const;
  std::vector<std::shared_ptr<PlatformWindow>> open_windows() const;
  // A further window with its own web view, at its start address; labels
  // stay unique.
  Result<std::shared_ptr<PlatformWindow>> create_window(const WindowSettings& settings);
  // Where a window made from `settings` starts.
  std::string start_url(const WindowSettings& settings) const;

  // Reports from the platform.
  // A message from a page's isolated bridge world through the web view of
  // `facts.window` (the platform fills in the window and the view's
  // address; the rest is read from the message): a call, or a request for
  // a part of a long answer. `reply` gets what goes back once, on the main
  // thread.
  void receive_message(const MessageFields& message, MessageFacts facts,
                       std::function<void(WorldReply)> reply);
  // One call from a page's bridge: its text (none when the engine's value
  // was not text) and the engine's facts. An answer longer than a part is
  // kept for the page's world to fetch ({"parts": ticket, "count": n}), or
  // refused when it would pass the web view's budget for them.
  void receive_call(std::optional<std::string> text, const MessageFacts& facts,
                    std::function<void(WorldReply)> reply);
  // The web view `label` shows a new document: listeners of the one
  // before must not hear what is meant for it.
  void document_changed(std::string_view label);
  // The window went; the last one ends the application.
  void window_closed(const PlatformWindow* window);
  // The process that ran the page of `window` is gone (the platform's
  // own end of it excepted): the page is loaded again, or explained.
  void page_lost(PlatformWindow& window, PageLoss loss,
                 PageRecovery::Clock::time_point now = PageRecovery::Clock::now());
  // Whether the application runs once per user session (it has a reopen
  // handler), and the actions it offers the desktop, by name.
  bool runs_once() const { return bool(reopen_); }
  std::vector<std::string> action_names() const;
  // Another launch of the application asked for it. A burst of them
  // brings the application back once, when the requests queued with this
  // one have been read; `then` runs after that (the platform's notice
  // that the launch is complete). Nothing once the application is ending.
  void second_launch(std::function<void()> then = {});
  // The desktop ran the action `name`; unknown names do nothing, and
  // nothing runs once the application is ending. Actions run in order,
  // one per turn of the event loop, so that an end signal goes ahead of
  // a flood of them.
  void action_asked(std::string_view name);
  // The system asked the application to end (a termination signal): the
  // orderly end of a quit, with status 0, unless an end is under way.
  void end_requested();

  // The application's one menu bar as the core keeps it: what it shows
  // (nullptr when none), and the page object whose submenu lists the open
  // windows below its own items (0: the standard Window menu). A platform
  // whose windows each carry a bar shows it on every window, and on those
  // made later, from here.
  const Menu* menu_bar() const { return bar_ ? &*bar_ : nullptr; }
  std::uint64_t menu_bar_window_list() const { return bar_window_list_; }
  // Shows `menu` in the bar instead, adding a bar if there was none.
  Result<> show_menu_bar(const Menu& menu, std::uint64_t window_list);
  // The user toggled check item `object` of the bar.
  void bar_item_checked(std::uint64_t object, bool checked);
  // A window took the focus: the bar shows the page's menu of the active
  // window, where the page gave it one.
  void window_focused();

  // Application-wide primitives.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<Point> cursor_position() = 0;
  virtual bool prefers_dark() = 0;
  // Sets the application's dark switch, or puts back the system's (none).
  virtual Result<> set_dark(std::optional<bool> dark) = 0;
  // Calls `changed` whenever the theme may have changed, from now on.
  virtual void watch_theme(std::function<void()> changed) = 0;
  // Queues `task` for when the event loop has nothing more urgent to do.
  virtual void post_idle(std::function<void()> task) = 0;
  // Runs `task` on one of two worker threads: work, such as decoding a
  // large picture, that would hold the event loop up.
  virtual void run_on_worker(std::function<void()> task) = 0;
  // Decodes a checked picture into RGBA; from any thread.
  virtual Result<Pixels> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) = 0;
  // Where the system keeps `folder` for this user; none when it has none.
  virtual std::optional<std::string> folder(Folder which) = 0;
  // A status-area icon named `id`, to be placed (PlatformTray::place);
  // refused only when none can be made at all.
  virtual Result<std::unique_ptr<PlatformTray>> make_tray(const std::string& id) = 0;

 protected:
  // The orderly end, which a platform's exit begins with: from now on no
  // window's closing ends the event loop again and no launch or action
  // runs; every window goes, and what its pages made with it (the
  // resources they hold, with what those keep outside the process).
  void end_windows();

  virtual Result<> start_platform() = 0;  // e.g. the web engine's context
  // Renders the application's menu bar anew, wherever the platform shows it.
  virtual Result<> render_menu_bar(const Menu& menu, std::uint64_t window_list) = 0;
  virtual Result<std::shared_ptr<PlatformWindow>> make_window(const WindowSettings& settings,
                                                              const std::string& start_url) = 0;
  virtual void quit() = 0;  // ends the event loop
  // Lets the windows shown so far reach the screen, for at most a second.
  virtual void wait_until_on_screen() = 0;

 private:
  // Held apart, so that what includes this header needs no configuration.
  std::unique_ptr<Context> context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  MenuFactory menu_factory_;
  bool default_menu_;
  bool activate_at_launch_;
  std::optional<Menu> menu_;
  std::optional<Menu> bar_;
  std::uint64_t bar_window_list_ = 0;
  CommandRegistry commands_;
  EventRegistry events_;
  std::set<std::string, std::less<>> asset_keys_;
  std::vector<std::shared_ptr<PlatformWindow>> windows_;
  // Per web view, by label; shared with the answers under way.
  std::map<std::string, std::shared_ptr<LongReplies>, std::less<>> long_replies_;
  bool quitting_ = false;
  ReopenHandler reopen_;
  std::vector<std::pair<std::string, ActionHandler>> actions_;
  bool reopen_pending_ = false;
  std::deque<std::string> asked_actions_;
  std::vector<std::function<void()>> after_reopen_;

  std::shared_ptr<LongReplies> long_replies(std::string_view label);
};

// The runtime behind a handle that the shell made.
Runtime& runtime(const AppHandle& app);
// The platform's window behind a handle from Runtime::window(s); nullptr
// for a handle made elsewhere.
std::shared_ptr<PlatformWindow> platform_window(const Window& window);
// Runs `task` on `window` from the event loop, after the current call
// has been answered, and only if the window is still open then.
void run_later(Runtime& app, const std::shared_ptr<PlatformWindow>& window,
               std::function<void(PlatformWindow&)> task);

// The built-in command groups that the core holds.
void add_core_commands(CommandRegistry& registry);

}  // namespace shell
