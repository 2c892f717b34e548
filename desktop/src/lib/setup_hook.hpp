#pragma once
#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace mirovane {

// Registers the toggle hot-key once the main window exists. An error
// carries the hot-key service's text.
shell::Result<> setup_hook(const shell::AppHandle& app);

}  // namespace mirovane
