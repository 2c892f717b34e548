// The in-memory platform as the one an application is built for: the
// event loop is HeadlessRuntime's, run on the thread that built it.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "headless.hpp"
#include "shell/thread_name.hpp"

namespace shell {

namespace {

class HeadlessRunner final : public AppRunner {
 public:
  explicit HeadlessRunner(std::shared_ptr<testing::HeadlessRuntime> app) : app_(std::move(app)) {}
  [[noreturn]] void run() override {
    int status = 0;
    try {
      // ready() runs once the loop does, as on every platform.
      app_->post([app = app_] { app->ready(); });
      app_->run_loop();
    } catch (const testing::Exited& e) {
      status = e.status;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
  AppHandle handle() const override { return app_->handle(); }

 private:
  std::shared_ptr<testing::HeadlessRuntime> app_;
};

}  // namespace

Result<std::unique_ptr<AppRunner>> build(Builder builder, Context context) {
  auto app = testing::HeadlessRuntime::build(std::move(builder), std::move(context));
  if (!app) return std::unexpected(app.error());
  return std::unique_ptr<AppRunner>(new HeadlessRunner(std::move(*app)));
}

void name_this_thread(const char* name) {
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
#if defined(__APPLE__)
  pthread_setname_np(kept);
#elif defined(__GLIBC__) || defined(__FreeBSD__)
  pthread_setname_np(pthread_self(), kept);
#else
  (void)kept;
#endif
}

}  // namespace shell
