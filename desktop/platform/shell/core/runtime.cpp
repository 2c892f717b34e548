/*
 * Runs the application between the platform and its pages: it starts things up, keeps the windows,
 * sends events to pages and hands their calls to the command dispatcher. init() gathers the
 * commands and the menu before it starts the platform and sets up the plugins; ready() makes the
 * start-up windows and runs the setup hook. The window list belongs to the main thread, so the
 * handles given to other threads hop there and ask again whether their window is open. Closing the
 * last window and asking for the end share quitting_, so whichever comes first decides how the
 * application ends.
 */
#include "runtime.hpp"

#include <algorithm>

#include "call_text.hpp"
#include "dev_server.hpp"
#include "group_support.hpp"
#include "origin.hpp"
#include "shell/command_call.hpp"
#include "shell/url.hpp"

namespace shell {

Caller caller_from(const MessageFacts& facts, const BuildSettings& build) {
  Caller caller;
  caller.window = facts.window.value_or("");
  caller.webview = caller.window;
  // The script's own address goes first, because a frame can differ from the page that the view
  // shows.
  caller.url = facts.script_url.empty() ? facts.view_url : facts.script_url;
  // Without a window nothing counts as local. Otherwise the view, the script and the script's
  // origin must all be the application's own, or the dev server check must accept the three
  // together; a foreign frame inside a local page fails the first test on its script address.
  caller.local = facts.window &&
                 ((is_local_url(facts.view_url) && is_local_url(facts.script_url) &&
                   facts.script_origin == kOrigin) ||
                  dev_server_content(facts.view_url, facts.script_url, facts.script_origin, build));
  return caller;
}

std::string window_closed_text(std::string_view label) {
  return "the window '" + std::string(label) + "' is closed";
}

namespace {

// A window as the application holds it: from any thread, its operations
// run on the main thread, and a window that has gone refuses them.
class WindowHandle final : public WindowBackend {
 public:
  WindowHandle(std::weak_ptr<Runtime> app, std::shared_ptr<PlatformWindow> window)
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
  // The task writes to `out` by reference, so this relies on run_on_main returning only after the
  // task is done. `out` stays empty when the application is gone or the window has closed, and
  // both get the same refusal.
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
  template <class F>
  Result<> done(F f) {
    // A void operation has no value to show that it ran, so it is wrapped to return true; an empty
    // result then still means a closed window.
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

// Gives nullptr when the window is backed by something other than a WindowHandle, so callers have
// to check.
std::shared_ptr<PlatformWindow> platform_window(const Window& window) {
  auto* handle = dynamic_cast<WindowHandle*>(&window.backend());
  return handle ? handle->window() : nullptr;
}

SizeLimits window_limits(const SizeLimits& content, int chrome) {
  auto grown = [&](std::pair<int, int> size) {
    // An unbounded height stays unbounded.
    if (size.second < kUnboundedLength) {
      // Only the height grows. With a chrome of 30, a limit of 800 by 600 becomes 800 by 630, and
      // a height of 32750 stops at 32767 instead of 32780.
      size.second = std::min(size.second + chrome, kUnboundedLength);
    }
    return size;
  };
  SizeLimits out;
  if (content.min) out.min = grown(*content.min);
  if (content.max) out.max = grown(*content.max);
  return out;
}

PlatformWindow::PlatformWindow(WindowSettings settings) : settings_(std::move(settings)) {
  // Reads the member, since the parameter of nearly the same name has been moved from by now.
  const WindowSettings& s = settings_;
  if (s.placeholder_colour) placeholder_ = parse_colour(*s.placeholder_colour);
  if (s.min_width || s.min_height) {
    // One given side is enough to set a limit, and the other is filled with a value that does not
    // restrict: a min_width of 400 alone gives {400, 0}, a max_width of 900 alone gives {900,
    // 32767}.
    limits_.min = {int(s.min_width.value_or(0)), int(s.min_height.value_or(0))};
  }
  if (s.max_width || s.max_height) {
    limits_.max = {int(s.max_width.value_or(kUnboundedLength)),
                   int(s.max_height.value_or(kUnboundedLength))};
  }
}

Result<> PlatformWindow::show_menu_bar(const Menu& menu, std::uint64_t window_list) {
  // A bar that could not be drawn is not recorded, so the model does not run ahead of the screen.
  if (auto r = render_menu_bar(menu, window_list); !r) return r;
  menu_bar_shown(menu, window_list);
  return {};
}

namespace {

// Searches depth first, submenus included, and stops at the first check item of that object. The
// result tells the callers up the recursion to stop as well.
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

void PlatformWindow::bar_item_checked(std::uint64_t object, bool checked) {
  // The toolkit's item shows the new state already; the model follows, so
  // that the next comparison with what the page wants sees it.
  if (!bar_) return;
  for (Submenu& s : bar_->submenus) {
    if (mark_checked(s.items, object, checked)) return;
  }
}

Runtime::Runtime(Builder& builder, Context context)
    : context_(std::move(context)),
      plugins_(builder.take_plugins()),
      setup_(builder.setup_hook()),
      handler_(builder.handler()),
      menu_factory_(builder.menu_factory()),
      default_menu_(builder.default_menu_on()),
      activate_at_launch_(builder.activates_at_launch()) {}

Runtime::~Runtime() = default;

// The first failure ends the start and is passed to the caller; later steps do not run.
Result<> Runtime::init() {
  if (!context_.assets) return fail("no asset provider was given");
  for (auto [key, bytes] : context_.assets->entries()) asset_keys_.emplace(key);

  add_core_commands(commands_);
  // The commands of all plugins are registered before the platform starts, and so before any
  // plugin's setup() runs.
  for (auto& plugin : plugins_) plugin->commands(commands_);

  // A menu factory wins over the default menu, which is built only when no factory was given.
  if (menu_factory_) {
    auto menu = menu_factory_(handle());
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
  } else if (default_menu_) {
    auto menu = standard_menu(context_.package);
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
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

// The configured windows exist before the setup hook runs, so the hook can look them up by label.
// A failure here ends the process, as there is no caller to report to.
void Runtime::ready() {
  for (const auto& settings : context_.config.windows) {
    if (!settings.create_at_start) continue;
    if (auto w = create_window(settings); !w) fatal("Failed to setup app: " + w.error().message);
  }
  context_.assets->setup();
  if (auto r = setup_(handle()); !r) {
    // The windows were shown before the hook ran; let them reach the screen
    // before the report ends the process.
    wait_until_on_screen();
    fatal("Failed to setup app: error encountered during setup hook: " + r.error().message);
  }
}

std::shared_ptr<PlatformWindow> Runtime::find_window(std::string_view label) const {
  for (const auto& w : windows_) {
    // A closed window may still be in the list for a while; skipping it frees its label for a new
    // window at once.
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
  // Checked before anything is made, because the PlatformWindow constructor drops a colour it
  // cannot parse without reporting it.
  if (settings.placeholder_colour && !parse_colour(*settings.placeholder_colour)) {
    return fail("window '" + settings.label + "': '" + *settings.placeholder_colour +
                "' is not a colour");
  }
  const std::string url =
      start_address(settings.start, context_.config.build, std::string(kOrigin) + "/");
  auto window = make_window(settings, url);
  if (!window) return window;
  // Listed only once it has been made, so a failure leaves windows_ as it was.
  windows_.push_back(*window);
  // A window made later shows the page's menus as the others do.
  show_page_menus(handle());
  return window;
}

std::optional<Window> Runtime::window(std::string_view label) {
  std::shared_ptr<PlatformWindow> found;
  // Only the lookup needs the main thread. The window may close before the caller uses the handle,
  // which then refuses the operation.
  handle().run_on_main([&] { found = find_window(label); });
  if (!found) return std::nullopt;
  return Window(std::make_shared<WindowHandle>(weak_from_this(), std::move(found)));
}

std::vector<Window> Runtime::windows() {
  std::vector<Window> out;
  handle().run_on_main([&] {
    for (const auto& w : open_windows()) {
      out.emplace_back(std::make_shared<WindowHandle>(weak_from_this(), w));
    }
  });
  return out;
}

void Runtime::document_changed(std::string_view label) { events_.forget_webview(label); }

void Runtime::window_closed(const PlatformWindow* window) {
  // Must come before the erase below: the label is read from the window, which may be destroyed
  // there.
  events_.forget_webview(window->label());
  // May release the last reference to the window.
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
  // The last window closed: the application ends, and nothing vetoes it.
  if (windows_.empty() && !quitting_) {
    quitting_ = true;
    quit();
  }
}

void Runtime::end_requested() {
  // An end under way finishes as it began; a second request would only
  // cut it short.
  if (quitting_) return;
  // Set before exit(), so that windows closing on the way out do not start a quit() of their own.
  quitting_ = true;
  exit(0);
}

void Runtime::emit(std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string> target) {
  auto self = shared_from_this();
  // The task may run after emit() has returned, so it owns copies of its arguments and keeps the
  // runtime alive. Routes and windows are looked up at delivery, and a window that has closed by
  // then is skipped.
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

void Runtime::receive_call(std::optional<std::string> text, const MessageFacts& facts,
                           std::function<void(std::string)> reply) {
  auto parsed = text ? parse_call(*text) : std::unexpected(Error{"invalid call"});
  if (!parsed || !facts.window || !find_window(*facts.window)) {
    // A call that could not be parsed has no id to answer to, so its refusal carries null. A parse
    // error is reported ahead of a missing window.
    const auto id = parsed ? parsed->id : nlohmann::json(nullptr);
    reply(reply_text(id, false, parsed ? "invalid call: no window" : parsed.error().message));
    return;
  }
  AppHandle app = handle();
  // Copied out because the responder may answer long after `parsed` is gone.
  const nlohmann::json id = parsed->id;
  CommandCall call{
      std::move(parsed->name), std::move(parsed->args), caller_from(facts, context_.config.build),
      Responder([reply, id, app](bool ok, const nlohmann::json& result) {
        std::string answer = reply_text(id, ok, result);
        if (app.on_main_thread()) {
          reply(std::move(answer));
        } else {
          // Moved on, not copied: an answer may be tens of megabytes.
          app.post([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
        }
      })};
  dispatch(context_.permissions, commands_, handler_, std::move(call), app);
}

// Throws std::bad_cast if the handle is backed by anything but a Runtime.
Runtime& runtime(const AppHandle& app) { return dynamic_cast<Runtime&>(app.backend()); }

// The task holds the window weakly, so a queued task does not keep it alive; one that has gone or
// closed by its turn is passed over.
void run_later(Runtime& app, const std::shared_ptr<PlatformWindow>& window,
               std::function<void(PlatformWindow&)> task) {
  // Posted tasks always queue, so the answer goes first.
  app.post([weak = std::weak_ptr<PlatformWindow>(window), task = std::move(task)] {
    if (auto w = weak.lock(); w && w->open()) task(*w);
  });
}

}  // namespace shell
