#pragma once
// A display-free application backend for tests of what talks to the
// application handle, and a responder that records what it is told.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/context.hpp"

namespace testing_support {

// An application with no display and no event loop: windows the test puts
// in by label (every lookup recorded) and the events sent to pages. By
// default every thread counts as the main thread and posted tasks run at
// once; with Threads::Creator only the thread that made it does, and tasks
// posted from others wait for pump_while.
class FakeApp final : public shell::AppBackend {
 public:
  enum class Threads { Any, Creator };

  struct Emitted {
    std::string event;
    nlohmann::json payload;
    std::optional<std::string> target;
  };

  explicit FakeApp(Threads threads = Threads::Any) : threads_(threads) {
    context_.config.identity.identifier = "app.example.shelltest";
  }

  void put(std::shared_ptr<shell::WindowBackend> window) {
    std::string label = window->label();
    windows_[std::move(label)] = std::move(window);
  }
  void remove(std::string_view label) {
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  }

  std::optional<shell::Window> window(std::string_view label) override {
    lookups.emplace_back(label);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return shell::Window(it->second);
  }
  std::vector<shell::Window> windows() override {
    std::vector<shell::Window> all;
    for (const auto& [label, window] : windows_) all.emplace_back(window);
    return all;
  }
  bool on_main_thread() const override {
    return threads_ == Threads::Any || std::this_thread::get_id() == main_;
  }
  void post(std::function<void()> task) override {
    if (on_main_thread()) {
      task();
      return;
    }
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  [[noreturn]] void exit(int) override { std::abort(); }
  const shell::Context& context() const override { return context_; }
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target) override {
    emitted.push_back({std::string(event), payload, std::move(target)});
  }

  // Runs posted tasks until `worker` has finished its job.
  void pump_while(std::thread& worker, const std::atomic<bool>& done) {
    while (!done) {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !tasks_.empty(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
    }
    worker.join();
  }

  std::vector<std::string> lookups;
  std::vector<Emitted> emitted;

 private:
  Threads threads_;
  std::thread::id main_ = std::this_thread::get_id();
  shell::Context context_;
  std::map<std::string, std::shared_ptr<shell::WindowBackend>, std::less<>> windows_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

struct Answer {
  bool ok;
  nlohmann::json value;
};

// Collects every answer a responder sends; shared so that it outlives the
// responder and shows what its destruction sent.
struct Answers {
  std::vector<Answer> list;
  std::mutex mutex;
  std::condition_variable changed;

  shell::Responder responder() {
    return shell::Responder([this](bool ok, const nlohmann::json& v) {
      std::lock_guard lock(mutex);
      list.push_back({ok, v});
      changed.notify_all();
    });
  }

  // Commands that work off the main thread answer from there, later: waits
  // (within a generous bound) until `n` answers have come.
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return list.size() >= n; });
  }
};

inline shell::Caller local_main() { return {"main", "main", "app://localhost/index.html", true}; }

inline shell::Caller remote_main(std::string url = "http://127.0.0.1:8000/") {
  return {"main", "main", std::move(url), false};
}

}  // namespace testing_support
