// The event group: pages listen to, stop listening to and send events of
// the shell's event system. A page receives each event as a "shell-event"
// DOM event on its window, carrying the event's name, the listener id and
// the payload.
#include "gtk_app.hpp"
#include "commands/commands.hpp"
#include "commands/support.hpp"

namespace shell::gtk {

namespace {

constexpr std::size_t kMaxEventName = 256;

// Names are short and plain, so that they read the same in every page.
Result<std::string> event_name(const json& args) {
  auto name = args::text(args, "event");
  if (!name) return std::unexpected(name.error());
  if (name->empty() || name->size() > kMaxEventName) {
    return fail("an event name must have 1 to " + std::to_string(kMaxEventName) + " characters");
  }
  for (char c : *name) {
    if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != ':' && c != '/' && c != '.') {
      return fail("the event name '" + *name +
                  "' may hold only letters, digits and the characters - _ : / .");
    }
  }
  return name;
}

}  // namespace

void add_event_commands(CommandRegistry& r) {
  add_on_main(r, "event", "listen", [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
    auto name = event_name(args);
    if (!name) return std::unexpected(name.error());
    auto id = gtk_app(app).events().listen(std::move(*name), caller.webview);
    if (!id) return std::unexpected(id.error());
    return *id;
  });
  add_on_main(r, "event", "unlisten", [](const json& args, const Caller& caller, AppHandle& app) -> Result<json> {
    auto id = args::id(args, "id");
    if (!id) return std::unexpected(id.error());
    if (!gtk_app(app).events().unlisten(*id, caller.webview)) {
      return fail("this web view has no listener " + std::to_string(*id));
    }
    return json(nullptr);
  });
  add_on_main(r, "event", "emit", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    auto name = event_name(args);
    if (!name) return std::unexpected(name.error());
    const json* payload = args::find(args, "payload");
    app.emit(*name, payload ? *payload : json(nullptr));
    return json(nullptr);
  });
  add_on_main(r, "event", "emit_to", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
    auto target = args::text(args, "target");
    if (!target) return std::unexpected(target.error());
    auto name = event_name(args);
    if (!name) return std::unexpected(name.error());
    const json* payload = args::find(args, "payload");
    app.emit(*name, payload ? *payload : json(nullptr), *target);
    return json(nullptr);
  });
}

}  // namespace shell::gtk
