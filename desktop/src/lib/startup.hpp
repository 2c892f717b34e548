#pragma once
// The start-up sequence with its parts as seams, so that each failure can
// be provoked in tests. run() uses the real parts.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "shell/app.hpp"
#include "shell/context.hpp"

namespace mirovane {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kConfigThreadName = "generate-config";
inline constexpr const char* kLaunchFailure = "Mirovane 창을 실행하지 못했습니다.";

struct Startup {
  std::function<std::unique_ptr<shell::Plugin>()> hotkey_plugin;
  shell::SetupHook setup_hook;
  shell::CommandHandler command_handler;
  std::function<std::unique_ptr<shell::AssetProvider>()> assets;
  std::function<shell::Result<shell::Context>(std::unique_ptr<shell::AssetProvider>)> configure;
  std::function<shell::Result<std::unique_ptr<shell::AppRunner>>(shell::Builder, shell::Context)> build;
  int (*create_thread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;
};

// The parts of the real application.
Startup real_startup();

// The application's builder from `startup`'s parts: its plug-in, setup
// hook and command handler, a second launch's answer and the toggle action.
shell::Builder make_builder(const Startup& startup);

// Runs `configure` over the assets on the configuration thread and waits.
// Ends the process with status 101 when the thread cannot be made or the
// configuration fails.
shell::Context create_configuration(const Startup& startup);

[[noreturn]] void run_with(Startup startup);

}  // namespace mirovane
