// The resources group: the page releases an object that the shell holds
// for it (an image, a menu, a tray icon).
#include "commands/commands.hpp"
#include "commands/support.hpp"
#include "resources.hpp"

namespace shell::gtk {

void add_resource_commands(CommandRegistry& r) {
  add_on_main(r, "resources", "close", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    auto id = args::id(args, "id");
    if (!id) return std::unexpected(id.error());
    if (auto closed = ResourceTable::of(app).close(*id); !closed) return std::unexpected(closed.error());
    return json(nullptr);
  });
}

}  // namespace shell::gtk
