/*
 * Plays the platform in memory: windows and tray icons change plain fields and note each request
 * as text, which can then be compared. The runtime keeps its queues, stop flag and worker count in
 * one shared loop state under one mutex, and signals changes through one condition variable. A
 * page call is turned into a message, and its reply is awaited by running what workers post back.
 * Work queued on the main thread waits until run_pending or run_loop takes it.
 */
#include "headless.hpp"

#include <cstdio>
#include <utility>

#include "net/origin.hpp"

namespace shell::testing {

std::optional<std::vector<std::uint8_t>> MemoryAssets::get(std::string_view key) const {
  auto it = files_.find(std::string(key));
  if (it == files_.end()) return std::nullopt;
  return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
}

// The spans and keys point into the stored files, so they hold only while those entries do; get
// hands out a copy instead.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> MemoryAssets::entries()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  for (const auto& [key, content] : files_) {
    out.emplace_back(
        key, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  }
  return out;
}

// Copies the settings into the window's state, then places it. A position counts only if both x
// and y are given; with one of them missing, centring is tried as if neither were.
HeadlessWindow::HeadlessWindow(HeadlessRuntime& app, const WindowSettings& settings, std::string start)
    : PlatformWindow(settings), url(std::move(start)), app_(app), title_(settings.title) {
  visible = settings.visible;
  state.resizable = settings.resizable;
  state.decorated = settings.decorated;
  state.closable = settings.closable;
  state.maximized = settings.maximized;
  state.fullscreen = settings.fullscreen;
  state.always_on_top = settings.always_on_top;
  // Where the settings place it; otherwise where the window manager did.
  if (settings.x && settings.y) {
    outer.x = inner.x = *settings.x;
    outer.y = *settings.y;
  } else if (const auto screen = app.primary_monitor(); settings.center && screen) {
    const Rect& area = screen->work_area;
    // Half of the room left over goes before the window: 1920 wide with an 800 wide window puts it
    // 560 from the area's left edge.
    outer.x = inner.x = area.x + (area.width - outer.width) / 2;
    outer.y = area.y + (area.height - outer.height) / 2;
  }
  // Worked out after the placement, so it follows whichever branch set outer.y.
  inner.y = outer.y + view.y;
  // The application's bar, as every window shows it from the start.
  if (const Menu* shown = app.menu_bar()) {
    bar = *shown;
    bar_window_list = app.menu_bar_window_list();
  }
}

void HeadlessWindow::hide() {
  visible = false;
  did("hide");
}

// Also ends the minimized state, which would make set_focus ignore the window.
void HeadlessWindow::show() {
  visible = true;
  state.minimized = false;
  did("show");
}

void HeadlessWindow::set_focus() {
  did("set_focus");
  // The request is noted above even when it changes nothing; window_focused is called only when
  // the focus really moves here.
  if (!visible || state.minimized || state.focused) return;
  // One window of the application has the focus.
  for (const auto& other : app_.open_windows()) {
    // The cast holds because make_window of this runtime makes no other kind of window.
    if (other.get() != this) static_cast<HeadlessWindow&>(*other).state.focused = false;
  }
  state.focused = true;
  app_.window_focused();
}

void HeadlessWindow::set_title(const std::string& title) {
  title_ = title;
  did("set_title " + title);
}

void HeadlessWindow::set(WindowSwitch what, bool on) {
  switch (what) {
    case WindowSwitch::Maximized:
      state.maximized = on;
      did(on ? "maximize" : "unmaximize");
      break;
    case WindowSwitch::Minimized:
      state.minimized = on;
      did(on ? "minimize" : "unminimize");
      break;
    case WindowSwitch::Fullscreen:
      state.fullscreen = on;
      did(on ? "fullscreen" : "unfullscreen");
      break;
    case WindowSwitch::Resizable:
      state.resizable = on;
      did(std::string("resizable ") + (on ? "on" : "off"));
      break;
    case WindowSwitch::Decorated:
      state.decorated = on;
      did(std::string("decorated ") + (on ? "on" : "off"));
      break;
    case WindowSwitch::AlwaysOnTop:
      state.always_on_top = on;
      did(std::string("always_on_top ") + (on ? "on" : "off"));
      break;
  }
}

void HeadlessWindow::move(int x, int y) {
  outer.x = x;
  outer.y = y;
  did("move " + std::to_string(x) + " " + std::to_string(y));
}

void HeadlessWindow::resize(int width, int height) {
  view.width = inner.width = width;
  view.height = inner.height = height;
  did("resize " + std::to_string(width) + " " + std::to_string(height));
}

void HeadlessWindow::apply_limits(const SizeLimits& limits) {
  applied_limits = limits;
  did("limits");
}

// Notes the request and then ends the window; destroy called directly leaves no note.
void HeadlessWindow::close() {
  did("close");
  destroy();
}

void HeadlessWindow::destroy() {
  if (!open_) return;
  // Cleared before the runtime is told, so a destroy reached from window_closed returns at once
  // and the closing is reported once.
  open_ = false;
  app_.window_closed(this);
}

void HeadlessWindow::load(const std::string& address) {
  url = address;
  did("load " + address);
}

void HeadlessWindow::load_html(const std::string& page) {
  html = page;
  did("load html");
}

// std::to_string writes six decimals, so 1.5 is noted as "zoom 1.500000".
void HeadlessWindow::set_zoom(double factor) { did("zoom " + std::to_string(factor)); }

// Red 1, green 0.5, blue 0 and alpha 0.5 are noted as "background #ff8000 128": the colour in hex,
// the alpha in decimal.
void HeadlessWindow::set_background(const Rgba& colour) {
  // "#rrggbb", and the alpha after it unless opaque.
  const auto byte = [](double c) { return unsigned(c * 255 + 0.5) & 0xff; };
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(colour.red), byte(colour.green),
                byte(colour.blue));
  std::string logged = text;
  if (colour.alpha < 1) logged += " " + std::to_string(byte(colour.alpha));
  did("background " + logged);
}

void HeadlessWindow::render_bar(const Menu& menu, std::uint64_t window_list) {
  bar = menu;
  bar_window_list = window_list;
  did("menu_bar " + std::to_string(menu.submenus.size()));
}

// Shows nothing and succeeds. The note gives the number of items and the point cut to whole
// numbers, so 10.9 becomes 10.
Result<> HeadlessWindow::popup(const std::vector<MenuItem>& items, std::optional<Point> at) {
  popped_up = items;
  did("popup " + std::to_string(items.size()) +
      (at ? " at " + std::to_string(int(at->x)) + " " + std::to_string(int(at->y)) : ""));
  return {};
}

namespace {

class HeadlessTray final : public PlatformTray {
 public:
  // Placed while the application is there to answer.
  HeadlessTray(HeadlessRuntime& app, std::shared_ptr<std::vector<std::string>> log, std::string id)
      : app_(app), log_(std::move(log)), id_(std::move(id)) {}
  ~HeadlessTray() override { did("gone"); }
  // The answer may drop this icon: nothing of it is used after.
  void place(std::function<void(Result<>)> placed) override { app_.place_tray(std::move(placed)); }
  Result<> set_picture(const Pixels& p, bool attention) override {
    did(std::string(attention ? "attention " : "") + "picture " + std::to_string(p.width) + " " +
        std::to_string(p.height));
    return {};
  }
  void set_menu(const std::vector<MenuItem>* items) override {
    did(items ? "menu " + std::to_string(items->size()) : "no menu");
  }
  void set_tooltip(const std::string& text) override { did("tooltip " + text); }
  void set_title(const std::string& text) override { did("title " + text); }
  void set_status(TrayStatus status) override {
    did(std::string("status ") + (status == TrayStatus::Hidden      ? "hidden"
                                  : status == TrayStatus::Attention ? "attention"
                                                                    : "shown"));
  }

 private:
  void did(const std::string& what) { log_->push_back(id_ + ": " + what); }

  HeadlessRuntime& app_;
  // Shared with the runtime, so what the icon noted, its "gone" included, can still be read after
  // it.
  std::shared_ptr<std::vector<std::string>> log_;
  std::string id_;
};

}  // namespace

Result<Pixels> HeadlessRuntime::decode_image(ImageFormat format, std::span<const std::uint8_t> bytes) {
  decodes.push_back(std::string("decode ") + (format == ImageFormat::Png ? "png " : "jpeg ") +
                    std::to_string(bytes.size()));
  // A decoder that is set answers from the bytes; without one the prepared result is returned
  // whatever they hold.
  return decoder ? decoder(format, bytes) : decoded;
}

std::optional<std::string> HeadlessRuntime::folder(Folder which) {
  const auto it = folders.find(which);
  if (it == folders.end()) return std::nullopt;
  return it->second;
}

Result<std::unique_ptr<PlatformTray>> HeadlessRuntime::make_tray(const std::string& id) {
  return std::make_unique<HeadlessTray>(*this, tray_log, id);
}

// Each request is queued first, even when it is answered at once, so both cases take the same path
// through answer_trays.
void HeadlessRuntime::place_tray(std::function<void(Result<>)> placed) {
  waiting_trays_.push_back(std::move(placed));
  if (!trays_wait) answer_trays();
}

void HeadlessRuntime::answer_trays() {
  // The queue is emptied before the answers go out, so a callback that asks for another place does
  // not change the list being walked.
  for (auto waiting = std::exchange(waiting_trays_, {}); auto& placed : waiting) {
    if (refuse_tray) {
      placed(fail(*refuse_tray));
    } else {
      placed({});
    }
  }
}

Result<std::shared_ptr<HeadlessRuntime>> HeadlessRuntime::build(Builder builder, Context context) {
  auto app = std::make_shared<HeadlessRuntime>(builder, std::move(context));
  if (auto r = app->init(); !r) return std::unexpected(r.error());
  return app;
}

std::optional<Monitor> HeadlessRuntime::primary_monitor() {
  for (const auto& m : screens) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

Result<Point> HeadlessRuntime::cursor_position() {
  if (!pointer) return fail("this display has no pointer");
  return *pointer;
}

Result<> HeadlessRuntime::set_dark(std::optional<bool> dark) {
  dark_switch = dark;
  return {};
}

void HeadlessRuntime::change_system_theme(bool dark) {
  system_dark = dark;
  // Watchers are given no value, so the new theme has to be stored before they are called.
  for (const auto& watcher : theme_watchers_) watcher();
}

HeadlessRuntime::~HeadlessRuntime() {
  {
    // Set under the lock, so a worker cannot miss it between testing the flag and going to sleep.
    std::lock_guard lock(loop_->mutex);
    loop_->stopping = true;
  }
  loop_->changed.notify_all();
  for (auto& worker : workers_) {
    // The last handle may go with a worker's task, on that worker.
    if (worker.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself. Let go, it can still finish its loop, because it holds its
      // own share of the loop state.
      worker.detach();
    } else {
      worker.join();
    }
  }
}

// Tasks from other threads get a queue of their own, which lets a waiting call run the workers'
// answers without also running what the main thread had queued for later.
void HeadlessRuntime::post(std::function<void()> task) {
  {
    std::lock_guard lock(loop_->mutex);
    (on_main_thread() ? loop_->tasks : loop_->foreign).push_back(std::move(task));
  }
  loop_->changed.notify_all();
}

void HeadlessRuntime::run_on_worker(std::function<void()> task) {
  std::lock_guard lock(loop_->mutex);
  loop_->work.push_back(std::move(task));
  // Counts jobs that are queued as well as running, so drain does not take the workers for idle
  // before a job has been picked up.
  ++loop_->busy_workers;
  // The first job starts a thread, a second one starts another if the first is unfinished, and
  // later ones wait for either of the two.
  if (workers_.size() < 2 && workers_.size() < std::size_t(loop_->busy_workers)) {
    workers_.emplace_back([loop = loop_] {
      std::unique_lock lock(loop->mutex);
      for (;;) {
        loop->changed.wait(lock, [&] { return loop->stopping || !loop->work.empty(); });
        // Stopping alone does not end a worker: jobs still queued are run first.
        if (loop->work.empty()) return;
        auto job = std::move(loop->work.front());
        loop->work.pop_front();
        // The job runs unlocked, as it may call post or run_on_worker, which take the same mutex.
        lock.unlock();
        job();
        // What the job captured goes while the lock is free: it may be the last handle to the
        // runtime, whose destructor takes this mutex.
        job = nullptr;
        lock.lock();
        // Counted down only after the job, so whatever it posted is already queued when the count
        // reaches zero.
        --loop->busy_workers;
        loop->changed.notify_all();
      }
    });
  }
  loop_->changed.notify_all();
}

// Under the loop's lock.
std::function<void()> HeadlessRuntime::next_task(bool from_workers_only) {
  // Tasks from other threads come before the main thread's own. With nothing to hand out the
  // function stays empty, which the callers take as the sign to wait or stop.
  std::function<void()> task;
  if (!loop_->foreign.empty()) {
    task = std::move(loop_->foreign.front());
    loop_->foreign.pop_front();
  } else if (!from_workers_only && !loop_->tasks.empty()) {
    task = std::move(loop_->tasks.front());
    loop_->tasks.pop_front();
  }
  return task;
}

void HeadlessRuntime::run_from_workers(const std::function<bool()>& done) { drain(true, done); }

void HeadlessRuntime::run_pending() {
  drain(false, [] { return false; });
}

// Runs what is queued (only what workers posted, or everything) until
// `done`, or until nothing is queued and no worker is busy.
void HeadlessRuntime::drain(bool from_workers_only, const std::function<bool()>& done) {
  std::unique_lock lock(loop_->mutex);
  // `done` is called with the lock held, so it must not post or take the lock itself.
  while (!done()) {
    if (auto task = next_task(from_workers_only)) {
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // With no task to run and no job left, no worker can bring an answer, and waiting on would
    // hang.
    if (loop_->busy_workers == 0) return;
    loop_->changed.wait(lock);
  }
}

// Unlike drain, this sleeps when there is nothing to do and ends only on quit; tasks still queued
// by then are left unrun.
void HeadlessRuntime::run_loop() {
  std::unique_lock lock(loop_->mutex);
  while (!quit_asked) {
    if (auto task = next_task(false)) {
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    loop_->changed.wait(lock);
  }
}

void HeadlessRuntime::emit(std::string_view event, const nlohmann::json& payload,
                       std::optional<std::string> target) {
  {
    // The lock covers only the record and is released before the base class delivers the event, so
    // what that sets off may post tasks.
    std::lock_guard lock(loop_->mutex);
    emitted_.push_back({std::string(event), payload, target});
  }
  Runtime::emit(event, payload, std::move(target));
}

std::vector<HeadlessRuntime::Emitted> HeadlessRuntime::emitted() const {
  std::lock_guard lock(loop_->mutex);
  // A copy made under the lock, so the caller can read it while other threads emit.
  return emitted_;
}

void HeadlessRuntime::quit() {
  {
    std::lock_guard lock(loop_->mutex);
    quit_asked = true;
  }
  loop_->changed.notify_all();
}

std::shared_ptr<HeadlessWindow> HeadlessRuntime::window_at(std::string_view label) const {
  // Gives null when no window has the label.
  return std::dynamic_pointer_cast<HeadlessWindow>(find_window(label));
}

std::string HeadlessRuntime::send(std::optional<std::string> text, const MessageFacts& facts) {
  struct Pending {
    std::optional<std::string> reply;
    bool returned = false;
  };
  // Shared with the reply callback, which may run after this function has returned.
  auto pending = std::make_shared<Pending>();
  MessageFields message = [&](std::string_view name) -> MessageField {
    if (name == "call" && text) return *text;
    if (name == "origin") return facts.script_origin;
    if (name == "href") return facts.script_url;
    return {};
  };
  // Weak: an answer held for later (a tray waiting for its place) must not
  // keep the application alive.
  std::weak_ptr<HeadlessRuntime> weak = std::static_pointer_cast<HeadlessRuntime>(shared_from_this());
  receive_message(message, facts, [pending, late = late_replies, weak, facts](WorldReply r) {
    auto self = weak.lock();
    std::string answer = self ? self->read_reply(std::move(r), facts) : std::move(r.text);
    // An answer that comes after the return goes to the late replies. Before it the first answer
    // counts, and a second one is dropped.
    if (pending->returned) {
      late->push_back(std::move(answer));
    } else if (!pending->reply) {
      pending->reply = std::move(answer);
    }
  });
  // A call that went to a worker is answered from there, through the loop.
  run_from_workers([&] { return pending->reply.has_value(); });
  // Reached with an answer, or once no worker had anything left to bring; in that case the result
  // is "no reply".
  pending->returned = true;
  return pending->reply.value_or("no reply");
}

std::string HeadlessRuntime::read_reply(WorldReply reply, const MessageFacts& facts) {
  if (reply.kind != WorldReply::Kind::Object) return std::move(reply.text);
  // A long answer: its parts fetched one by one, as the isolated world does.
  const auto ticket = nlohmann::json::parse(reply.text);
  std::string joined;
  // A count of 3 asks for parts 0, 1 and 2 in turn and joins them in that order.
  for (std::size_t index = 0; index < ticket.at("count").get<std::size_t>(); ++index) {
    MessageFields ask = [&](std::string_view name) -> MessageField {
      if (name == "part") return ticket.at("parts").get<double>();
      if (name == "index") return double(index);
      return {};
    };
    std::optional<std::string> part;
    receive_message(ask, facts, [&](WorldReply r) {
      if (r.kind == WorldReply::Kind::Text) part = std::move(r.text);
    });
    // Each part has to arrive before receive_message returns, since the callback writes to a local
    // of this round; otherwise the whole answer is given up.
    if (!part) return "the answer was lost before it was read";
    joined += *part;
  }
  return joined;
}

// An unknown label still sends the call, only without a window or view address. `document_url`
// lets the calling script's address differ from that of the window.
std::string HeadlessRuntime::call(std::string_view label, const nlohmann::json& call,
                              std::optional<std::string> document_url) {
  MessageFacts facts;
  auto w = window_at(label);
  if (w) {
    facts.window = std::string(label);
    facts.view_url = w->url;
  }
  facts.script_url = document_url.value_or(facts.view_url);
  const auto scheme_end = facts.script_url.find("://");
  const auto path = scheme_end == std::string::npos ? std::string::npos
                                                    : facts.script_url.find('/', scheme_end + 3);
  facts.script_origin = facts.script_url.substr(0, path);
  return send(call.dump(), facts);
}

void HeadlessRuntime::navigate(std::string_view label, std::string url) {
  if (auto w = window_at(label)) {
    // Stored before document_changed, so whatever that call looks up finds the new address.
    w->url = std::move(url);
    document_changed(label);
  }
}

Result<> HeadlessRuntime::start_platform() {
  platform_started = true;
  return {};
}

Result<> HeadlessRuntime::render_menu_bar(const Menu& menu, std::uint64_t window_list) {
  for (const auto& window : made_) {
    // Closed windows remain in made_ and are passed over here.
    if (window->open()) window->render_bar(menu, window_list);
  }
  return {};
}

Result<std::shared_ptr<PlatformWindow>> HeadlessRuntime::make_window(const WindowSettings& settings,
                                                                 const std::string& start_url) {
  if (refuse_window) {
    auto why = std::move(*refuse_window);
    // A refusal serves once: it is cleared here, as moving the text out leaves the optional set,
    // and the next window is made. refuse_tray, in contrast, stays in force.
    refuse_window.reset();
    return fail(why);
  }
  auto window = std::make_shared<HeadlessWindow>(*this, settings, start_url);
  made_.push_back(window);
  return std::shared_ptr<PlatformWindow>(window);
}

}  // namespace shell::testing
