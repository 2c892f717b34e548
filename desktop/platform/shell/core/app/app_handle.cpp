/*
 * Keeps shared values by type and passes application calls on to a backend. StateStore guards its
 * map with one mutex and hands out shared pointers, so a value outlives its replacement while
 * somebody holds it. AppHandle mostly forwards; run_on_main adds the blocking wait on top of post.
 */
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "shell/app_handle.hpp"

namespace shell {

void StateStore::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  values_[type] = std::move(value);
}

std::shared_ptr<void> StateStore::get(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

std::shared_ptr<void> StateStore::get_or_make(std::type_index type,
                                              const std::function<std::shared_ptr<void>()>& make) {
  std::lock_guard lock(mutex_);
  // make runs under the lock, so concurrent callers share one value. A null result counts as
  // absent, and the next call makes it again.
  auto& value = values_[type];
  if (!value) value = make();
  return value;
}

AppHandle::AppHandle(std::shared_ptr<AppBackend> backend) : backend_(std::move(backend)) {}

std::optional<Window> AppHandle::window(std::string_view label) const {
  return backend_->window(label);
}

std::vector<Window> AppHandle::windows() const { return backend_->windows(); }

bool AppHandle::on_main_thread() const { return backend_->on_main_thread(); }

void AppHandle::post(std::function<void()> task) const { backend_->post(std::move(task)); }

void AppHandle::run_on_main(const std::function<void()>& task) const {
  // Posting from the main thread and then waiting would block the very thread that has to run the
  // task.
  if (backend_->on_main_thread()) {
    task();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the task, because the waiter may return while the task is still unlocking or
  // notifying.
  auto done = std::make_shared<Done>();
  backend_->post([task, done] {
    task();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->cv.notify_one();
  });
  std::unique_lock lock(done->mutex);
  // The condition also covers a task that finished before the wait began, and spurious wake-ups.
  done->cv.wait(lock, [&] { return done->done; });
}

void AppHandle::exit(int status) const {
  backend_->exit(status);
  // An override that returned would break its contract; end here all the same.
  std::abort();
}

const Context& AppHandle::context() const { return backend_->context(); }

void AppHandle::emit(std::string_view event, const nlohmann::json& payload,
                     std::optional<std::string> target) const {
  backend_->emit(event, payload, std::move(target));
}

}  // namespace shell
