#pragma once
// The global hot-key service: system-wide key combinations, each with a
// handler that gets every press and release on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotkey/combination.hpp"
#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace hotkey {

enum class KeyState { Pressed, Released };

struct Event {
  std::uint32_t id = 0;  // the combination's identifier
  KeyState state = KeyState::Pressed;
  bool operator==(const Event&) const = default;
};

using Handler = std::function<void(const shell::AppHandle& app, const Combination& combination,
                                   const Event& event)>;

// The operating system's side: grabs combinations and reports their
// presses and releases. Every call happens on the main thread, and the
// sink is called there too, once per press and once per release.
class Backend {
 public:
  using Sink = std::function<void(const Event&)>;
  virtual ~Backend() = default;
  virtual void start(Sink sink) = 0;
  // On failure, the system's reason (the service adds its own prefix).
  virtual shell::Result<> grab(const Combination& combination) = 0;
  // What the combination is for, in the user's words, told before its grab;
  // backends that list grabs to the user (a desktop's shortcut settings)
  // show it there.
  virtual void describe(const Combination&, std::string_view) {}
  virtual void ungrab(const Combination& combination) = 0;
  // Why this backend's grabs reach the application only while one of its
  // own windows has the focus (a grab on XWayland, say), or none when they
  // reach it whichever application is active. Asked after a grab.
  virtual std::optional<std::string> limitation() const { return std::nullopt; }
};

// Held by the application (as its state), it holds the application
// weakly; once the application has gone, it grabs nothing more and
// delivers no event.
class Service {
 public:
  // `on_event`, if set, sees every event after the registration's handler.
  Service(shell::AppHandle app, std::unique_ptr<Backend> backend, Handler on_event = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Grabs the combination on the main thread (at once there, through the
  // event loop from any other thread, waiting for the answer). Errors:
  // "HotKey already registered: <combination>" and
  // "Unable to register hotkey: <the system's reason>". `description`
  // says what the combination does, for desktops that list it to the user.
  shell::Result<> register_hotkey(const Combination& combination, Handler handler,
                                  std::string description = {});
  // Error "HotKey not registered: <combination>" when it was not.
  shell::Result<> unregister(const Combination& combination);
  void unregister_all();
  bool is_registered(const Combination& combination) const;

  // Names the application action (exported on the session bus under the
  // application's identifier) that does what the hot-keys do. Where the
  // backend's grabs are not system-wide, the first successful registration
  // then says on standard error, in one line, how to bind a key of this
  // desktop to that action instead.
  void set_fallback_action(std::string action);

  // The backend's sink. Looks the handler up under the lock and calls it
  // after releasing it, so handlers may (un)register hot-keys themselves.
  void deliver(const Event& event);

 private:
  struct Entry {
    Combination combination;
    std::shared_ptr<const Handler> handler;
  };

  shell::Result<> register_on_main(const Combination& combination, Handler handler,
                                   const std::string& description);
  shell::Result<> unregister_on_main(const Combination& combination);
  void unregister_all_on_main();
  // The one line of set_fallback_action, once; with the lock held.
  void hint_if_not_global(const Combination& combination);

  // Runs `task` on the application's main thread; not at all when it has gone.
  void on_main(const std::function<void()>& task) const;

  shell::WeakAppHandle app_;
  std::unique_ptr<Backend> backend_;
  Handler on_event_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> table_;
  std::string fallback_action_;
  bool hinted_ = false;
};

}  // namespace hotkey
