#pragma once
// An in-memory platform: the whole core runs on it without a display.
// Every primitive is a plain value to set or read, so a test can stage
// what the window manager would report and see what the core asked for.
// It is also the shortest complete list of what a platform provides.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "platform.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace shell::testing {

// AppBackend::exit, thrown so that a test sees the status.
struct Exited {
  int status;
};

// Assets from a map of key to content; no policy hashes.
class MemoryAssets final : public AssetProvider {
 public:
  explicit MemoryAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
  std::vector<CspHash> csp_hashes(std::string_view) const override { return hashes; }
  std::vector<CspHash> hashes;

 private:
  std::map<std::string, std::string> files_;
};

class HeadlessRuntime;

class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(HeadlessRuntime& app, const WindowSettings& settings, std::string url);

  bool is_visible() override { return visible && !state.minimized; }
  void hide() override;
  void show() override;
  void set_focus() override;

  bool open() const override { return open_; }
  WindowFlags flags() override { return state; }
  Rect outer_rect() override { return outer; }
  Rect inner_rect() override { return inner; }
  Rect view_rect() override { return view; }
  double scale_factor() override { return scale; }
  std::string title() override { return title_; }
  std::optional<Monitor> monitor() override { return on_monitor; }
  void set_title(const std::string& title) override;
  void set(WindowSwitch what, bool on) override;
  void move(int x, int y) override;
  void resize(int width, int height) override;
  void apply_limits(const SizeLimits& limits) override;
  bool primary_button_held() override { return button_held; }
  void begin_move() override { did("begin_move"); }
  void close() override;
  void destroy() override;
  void load(const std::string& url) override;
  void load_html(const std::string& html) override;
  void run_bridge_script(const std::string& script) override { scripts.push_back(script); }
  void focus_view() override { did("focus_view"); }
  void show_view(bool on) override { did(on ? "show_view" : "hide_view"); }
  void set_zoom(double factor) override;
  void set_background(const Rgba& colour) override;
  bool inspector_open() override { return inspector; }
  void show_inspector(bool on) override {
    inspector = on;
    did(on ? "show_inspector" : "close_inspector");
  }
  void print() override { did("print"); }
  void edit(MenuAction command) override { did("edit " + std::string(action_name(command))); }
  void show_about(const AboutInfo& about) override { did("about " + about.name); }
  Result<> popup(const std::vector<MenuItem>& items, std::optional<Point> at) override;

  // What the window manager would report; tests set these.
  WindowFlags state;
  bool visible = true;
  Rect outer{10, 20, 800, 630}, inner{10, 50, 800, 600}, view{0, 30, 800, 600};
  double scale = 1;
  std::optional<Monitor> on_monitor;
  bool button_held = false;
  bool inspector = false;

  // What the core asked for, in order: "maximize", "move 3 4", ...
  std::vector<std::string> log;
  std::vector<std::string> scripts;  // run in the bridge's world
  std::string url;                   // the address the web view shows
  std::string html;                  // the shell's own page, when load_html showed one
  std::optional<SizeLimits> applied_limits;
  // The application's menu bar as this window last rendered it: every
  // window carries one, as GTK's do.
  std::optional<Menu> bar;
  std::uint64_t bar_window_list = 0;
  std::vector<MenuItem> popped_up;  // the last pop-up menu's items
  void render_bar(const Menu& menu, std::uint64_t window_list);

 private:
  void did(std::string what) { log.push_back(std::move(what)); }

  HeadlessRuntime& app_;
  std::string title_;
  bool open_ = true;
};

// The thread that makes it is its main thread; tasks posted from others
// wait there for run_pending() or run_loop(), as an event loop's would.
class HeadlessRuntime final : public Runtime {
 public:
  HeadlessRuntime(Builder& builder, Context context) : Runtime(builder, std::move(context)) {}
  ~HeadlessRuntime() override;
  // A built application on this platform, with `init` done.
  static Result<std::shared_ptr<HeadlessRuntime>> build(Builder builder, Context context);

  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void post(std::function<void()> task) override;
  [[noreturn]] void exit(int status) override { throw Exited{status}; }

  std::vector<Monitor> monitors() override { return screens; }
  std::optional<Monitor> primary_monitor() override;
  Result<Point> cursor_position() override;
  bool prefers_dark() override { return dark_switch.value_or(system_dark); }
  Result<> set_dark(std::optional<bool> dark) override;
  void watch_theme(std::function<void()> changed) override {
    theme_watchers_.push_back(std::move(changed));
  }
  void post_idle(std::function<void()> task) override { post(std::move(task)); }
  // On one of two worker threads, started on first use.
  void run_on_worker(std::function<void()> task) override;
  // Answers `decoded`, and logs "decode png|jpeg <bytes>".
  Result<Pixels> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) override;
  std::optional<std::string> folder(Folder which) override;
  Result<std::unique_ptr<PlatformTray>> make_tray(const std::string& id) override;

  // Runs what was posted to the event loop, including what that posts,
  // and waits for the workers' tasks and what they post. Calls are
  // answered at once, or once their worker is done; what they left for
  // later waits for this.
  void run_pending();
  // The event loop: runs posted tasks until quit() is asked.
  void run_loop();
  // A tray icon asks for its place: answered at once, or kept for
  // answer_trays() while trays_wait is set.
  void place_tray(std::function<void(Result<>)> placed);
  // Answers the tray icons waiting for the status area, in the order they
  // asked.
  void answer_trays();
  // The window `label` as this platform made it; nullptr when there is none.
  std::shared_ptr<HeadlessWindow> window_at(std::string_view label) const;
  // A page's call through window `label`'s bridge, with the engine's facts
  // of a document at `url` that loaded there; answers the reply text, or
  // "no reply" when the call is answered later (into late_replies).
  std::string call(std::string_view label, const nlohmann::json& call,
                   std::optional<std::string> document_url = std::nullopt);
  // The same with facts given whole and a text that need not be JSON.
  std::string send(std::optional<std::string> text, const MessageFacts& facts);
  // What the isolated world makes of a reply: a long answer's parts are
  // fetched and joined.
  std::string read_reply(WorldReply reply, const MessageFacts& facts);
  // The web view `label` moves to another document.
  void navigate(std::string_view label, std::string url);
  // The system's theme changes.
  void change_system_theme(bool dark);
  // Records the event, then sends it as every platform does.
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target) override;

  struct Emitted {
    std::string event;
    nlohmann::json payload;
    std::optional<std::string> target;
  };
  // Every event sent to pages, in order, from whichever thread.
  std::vector<Emitted> emitted() const;

  std::vector<Monitor> screens;
  std::optional<Point> pointer;
  bool system_dark = false;
  std::optional<bool> dark_switch;
  bool platform_started = false;
  bool quit_asked = false;
  int waits_for_screen = 0;
  // When set, the next window the core asks for is refused with this text.
  std::optional<std::string> refuse_window;
  // What a decoder makes of any data, unless `decoder` is set.
  Result<Pixels> decoded = Pixels{1, 1, {1, 2, 3, 4}};
  ImageDecoder decoder;
  std::vector<std::string> decodes;
  // The system's folders; those missing are not set up.
  std::map<Folder, std::string> folders;
  // When set, tray icons are refused with this text as they are placed
  // (no status area).
  std::optional<std::string> refuse_tray;
  // When set, tray icons wait for the status area's answer until
  // answer_trays(); otherwise they have it at once.
  bool trays_wait = false;
  // Replies that came after their call had returned, in order.
  std::shared_ptr<std::vector<std::string>> late_replies =
      std::make_shared<std::vector<std::string>>();
  // What the core asked of tray icons, each entry after the icon's id:
  // "t: picture 16 16", "t: attention picture 16 16", "t: menu 2", "t: no menu",
  // "t: tooltip x", "t: title x", "t: status hidden|shown|attention", "t: gone".
  // Shared: icons can outlive the application object in its resource table.
  std::shared_ptr<std::vector<std::string>> tray_log =
      std::make_shared<std::vector<std::string>>();

 private:
  Result<> start_platform() override;
  Result<> render_menu_bar(const Menu& menu, std::uint64_t window_list) override;
  Result<std::shared_ptr<PlatformWindow>> make_window(const WindowSettings& settings,
                                                      const std::string& start_url) override;
  void quit() override;
  void wait_until_on_screen() override { ++waits_for_screen; }
  // Runs what the workers posted until `done` holds, or no worker is
  // busy and nothing more of theirs waits.
  void run_from_workers(const std::function<bool()>& done);
  std::function<void()> next_task(bool from_workers_only);
  void drain(bool from_workers_only, const std::function<bool()>& done);

  // The queues, shared with the workers, which may outlive the application.
  struct Loop {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;    // posted on the main thread
    std::deque<std::function<void()>> foreign;  // posted from other threads
    std::deque<std::function<void()>> work;     // for the workers
    int busy_workers = 0;
    bool stopping = false;
  };

  std::thread::id main_ = std::this_thread::get_id();
  std::shared_ptr<Loop> loop_ = std::make_shared<Loop>();
  std::vector<Emitted> emitted_;  // under the loop's lock
  std::vector<std::thread> workers_;
  std::vector<std::function<void(Result<>)>> waiting_trays_;
  std::vector<std::function<void()>> theme_watchers_;
  std::vector<std::shared_ptr<HeadlessWindow>> made_;
};

}  // namespace shell::testing
