#pragma once
// A display-free application backend for tests of command routing, and a
// responder that records what it is told.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace testing_support {

class FakeBackend : public shell::AppBackend {
 public:
  FakeBackend() { context_.config.identity.identifier = "app.example.shelltest"; }
  std::optional<shell::Window> window(std::string_view) override { return std::nullopt; }
  std::vector<shell::Window> windows() override { return {}; }
  bool on_main_thread() const override { return true; }
  void post(std::function<void()> task) override { task(); }
  [[noreturn]] void exit(int) override { std::abort(); }
  const shell::Context& context() const override { return context_; }
  void emit(std::string_view, const nlohmann::json&, std::optional<std::string>) override {}

 private:
  shell::Context context_;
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
