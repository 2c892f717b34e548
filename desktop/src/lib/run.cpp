/*
 * Starts the application. The builder is put together from the parts in a Startup, the context is
 * made on a thread of its own with a fixed stack size, and both are moved into the build step,
 * whose runner then takes over the calling thread. A failure on the way ends the process, so
 * callers get no error back.
 */
#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "asset_provider.hpp"
#include "command_handler.hpp"
#include "hotkey/plugin.hpp"
#include "packaged_config.hpp"
#include "setup_hook.hpp"
#include "shell/thread_name.hpp"
#include "startup.hpp"
#include "toggle.hpp"

namespace mirovane {

namespace {

// Lives on create_configuration's stack, so the join there has to come before the result is read
// or the task goes away.
struct ConfigTask {
  const Startup* startup;
  std::unique_ptr<shell::AssetProvider> assets;
  std::optional<shell::Result<shell::Context>> result;
};

void* config_thread(void* data) {
  auto* task = static_cast<ConfigTask*>(data);
  shell::name_this_thread(kConfigThreadName);
  task->result = task->startup->configure(std::move(task->assets));
  // The cause is reported here, because create_configuration prints only a general line.
  if (!*task->result) shell::report_fatal(task->result->error().message);
  return nullptr;
}

}  // namespace

Startup real_startup() {
  Startup s;
  s.hotkey_plugin = [] { return hotkey::plugin(); };
  s.setup_hook = setup_hook;
  s.command_handler = handle_command;
  s.assets = embedded_assets;
  s.configure = config::packaged_context;
  s.build = shell::build;
  return s;
}

shell::Context create_configuration(const Startup& startup) {
  ConfigTask task{&startup, startup.assets(), std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int err = startup.create_thread(&thread, &attr, config_thread, &task);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so strerror gets err itself.
  if (err != 0) {
    shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  }
  pthread_join(thread, nullptr);

  // An empty optional means that the thread stored nothing; an error inside it means that
  // configure failed.
  if (!task.result || !*task.result) {
    std::fputs("the creation of the generated configuration failed\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(**task.result);
}

shell::Builder make_builder(const Startup& startup) {
  shell::Builder builder;
  builder.plugin(startup.hotkey_plugin());
  builder.setup(startup.setup_hook);
  builder.command_handler(startup.command_handler);
  // A second launch brings the running window back, as the hot-key does
  // for a hidden one; desktops can bind keys to the toggle itself.
  builder.on_reopen(show_main_window);
  // The name must match the one setup_hook passes to set_fallback_action.
  builder.action("toggle", toggle_main_window);
  return builder;
}

void run_with(Startup startup) {
  shell::Builder builder = make_builder(startup);
  shell::Context context = create_configuration(startup);

  auto app = startup.build(std::move(builder), std::move(context));
  if (!app) shell::fatal(std::string(kLaunchFailure) + ": " + app.error().message);
  (*app)->run();
  // The event loop ends the process itself; were it ever to hand back, the
  // end is a normal one.
  std::exit(0);
}

void run() { run_with(real_startup()); }

}  // namespace mirovane
