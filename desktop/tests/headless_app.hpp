#pragma once
// The application's side of the tests: an application on the in-memory
// platform, and a responder that records what it is told.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless.hpp"
#include "shell/command.hpp"
#include "shell/context.hpp"

namespace testing_support {

// Built and ready on the calling thread, its main thread: a window "main"
// unless `with_main` is off, no plug-ins unless `builder` has them.
inline std::shared_ptr<shell::testing::HeadlessRuntime> headless_app(bool with_main = true,
                                                                shell::Builder builder = {}) {
  shell::Context context;
  context.config.identity.identifier = "app.example.shelltest";
  if (with_main) {
    shell::WindowSettings main;
    main.label = "main";
    context.config.windows = {main};
  }
  context.assets = std::make_unique<shell::testing::MemoryAssets>(
      std::map<std::string, std::string>{{"/index.html", "<p>entry</p>"}});
  auto app = shell::testing::HeadlessRuntime::build(std::move(builder), std::move(context)).value();
  app->ready();
  return app;
}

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
