#pragma once
// The running application and its windows, as commands, plug-ins and hooks
// hold them. Apart from shell/app.hpp, which adds the builder and with it
// the command and menu types.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/result.hpp"

namespace shell {

// Everything fixed at build time: see shell/context.hpp.
struct Context;

// A window operation's target. Backends implement it; operations asked on
// the main thread run at once, from other threads they are queued to the
// event loop.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual std::string label() const = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> show() = 0;
  virtual Result<> set_focus() = 0;
};

class Window {
 public:
  explicit Window(std::shared_ptr<WindowBackend> impl) : impl_(std::move(impl)) {}
  std::string label() const { return impl_->label(); }
  Result<bool> is_visible() const { return impl_->is_visible(); }
  Result<> hide() const { return impl_->hide(); }
  Result<> show() const { return impl_->show(); }
  Result<> set_focus() const { return impl_->set_focus(); }
  WindowBackend& backend() const { return *impl_; }

 private:
  std::shared_ptr<WindowBackend> impl_;
};

// Typed values that plug-ins make reachable, one value per type.
class StateStore {
 public:
  void put(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> get(std::type_index type) const;
  // The value of `type`, made by `make` and kept if there is none yet: one
  // value, whichever threads ask first.
  std::shared_ptr<void> get_or_make(std::type_index type,
                                    const std::function<std::shared_ptr<void>()>& make);

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// What a running application offers; the backend implements it.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  virtual std::optional<Window> window(std::string_view label) = 0;
  virtual std::vector<Window> windows() = 0;
  virtual bool on_main_thread() const = 0;
  // Queues `task` to the event loop and wakes it.
  virtual void post(std::function<void()> task) = 0;
  // Ends the event loop and the process with `status`.
  [[noreturn]] virtual void exit(int status) = 0;
  virtual const Context& context() const = 0;
  // Sends an event to the pages that listen for it: every web view, or
  // only the one whose window or web view has the label `target`.
  virtual void emit(std::string_view event, const nlohmann::json& payload,
                    std::optional<std::string> target) = 0;
  StateStore& states() { return states_; }

 private:
  StateStore states_;
};

// A shared handle on the running application. Cheap to copy.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppBackend> backend);

  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;
  bool on_main_thread() const;
  void post(std::function<void()> task) const;
  // Runs `task` on the main thread and waits for it: at once on the main
  // thread, through the event loop from any other.
  void run_on_main(const std::function<void()>& task) const;
  [[noreturn]] void exit(int status) const;
  const Context& context() const;
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target = std::nullopt) const;
  AppBackend& backend() const { return *backend_; }

  template <class T>
  void manage(std::shared_ptr<T> value) const {
    backend_->states().put(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(backend_->states().get(typeid(T)));
  }
  // The state of type T, default-made on first use.
  template <class T>
  std::shared_ptr<T> made_state() const {
    return std::static_pointer_cast<T>(
        backend_->states().get_or_make(typeid(T), [] { return std::make_shared<T>(); }));
  }

 private:
  friend class WeakAppHandle;
  std::shared_ptr<AppBackend> backend_;
};

// A handle that does not keep the application alive: for what the
// application holds itself (its states), so that no cycle forms.
class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(const AppHandle& app) : backend_(app.backend_) {}
  // The application while it is alive.
  std::optional<AppHandle> lock() const {
    auto backend = backend_.lock();
    if (!backend) return std::nullopt;
    return AppHandle(std::move(backend));
  }

 private:
  std::weak_ptr<AppBackend> backend_;
};

}  // namespace shell
