#pragma once
// What the builder is given to run in the running application: its setup
// hook, the menu factory, the reopen and action handlers. Apart from
// shell/app.hpp so that what runs them needs no builder.
#include <functional>

#include "shell/app_handle.hpp"
#include "shell/result.hpp"

namespace shell {

struct Menu;  // shell/menu.hpp

using SetupHook = std::function<Result<>(const AppHandle& app)>;
using MenuFactory = std::function<Result<Menu>(const AppHandle& app)>;
// Runs in the running application when it is launched again; the new
// process hands the launch over to it and ends with status 0.
using ReopenHandler = std::function<void(const AppHandle& app)>;
// What a named action does when the desktop invokes it on the running
// application (an action of its desktop entry, a key the user bound).
using ActionHandler = std::function<void(const AppHandle& app)>;

}  // namespace shell
