// The service's commands for page script. A hot-key that a page registers
// sends its presses and releases back to the calling window as "hotkey"
// events: {"shortcut": <the page's text>, "id": <identifier>,
// "state": "Pressed" | "Released"}.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin_internal.hpp"
#include "shell/caller.hpp"

namespace hotkey::detail {

namespace {

using nlohmann::json;

// Turns a null service pointer into an error the page can read, so the commands below can
// dereference the result once they have tested it.
shell::Result<std::shared_ptr<Service>> running_service(const shell::AppHandle& app) {
  auto found = service(app);
  if (!found) return shell::fail("The hot-key service is not running");
  return found;
}

shell::Result<std::string> shortcut_text(const json& value) {
  // The type is checked first because get<std::string> throws on any other JSON type; dump() shows
  // the page what it sent, such as 5 or null.
  if (!value.is_string()) {
    return shell::fail("A shortcut must be a text such as \"Alt+Space\", not " + value.dump());
  }
  return value.get<std::string>();
}

shell::Result<std::string> shortcut_arg(const json& args) {
  // Both tests must come before the lookup: operator[] on a const json has undefined behaviour
  // when the key is missing.
  if (!args.is_object() || !args.contains("shortcut")) {
    return shell::fail("Missing argument \"shortcut\" (a text such as \"Alt+Space\")");
  }
  return shortcut_text(args["shortcut"]);
}

// Keeps the page's own spelling beside the parsed form: "ctrl+a" registers Control+KeyA, yet its
// events still carry "ctrl+a".
struct PageShortcut {
  std::string text;
  Combination combination;
};

// Takes a result, not a plain string, so that a failed argument check passes straight through and
// callers test one error for both steps.
shell::Result<PageShortcut> parse_page_shortcut(shell::Result<std::string> text) {
  if (!text) return std::unexpected(text.error());
  auto combination = parse_combination(*text);
  if (!combination) return std::unexpected(combination.error());
  return PageShortcut{std::move(*text), *combination};
}

// The closure owns its text and window name, because the handler stays registered after the
// command that made it has returned.
Handler page_handler(std::string text, std::string target) {
  return [text = std::move(text), target = std::move(target)](
             const shell::AppHandle& app, const Combination&, const Event& event) {
    app.emit("hotkey",
             json{{"shortcut", text},
                  {"id", event.id},
                  {"state", event.state == KeyState::Pressed ? "Pressed" : "Released"}},
             target);
  };
}

shell::Result<json> register_one(const json& args, const shell::Caller& caller,
                                 shell::AppHandle& app) {
  // Parsing comes before the service lookup, so a malformed shortcut is reported as such even when
  // no service is running.
  auto shortcut = parse_page_shortcut(shortcut_arg(args));
  if (!shortcut) return std::unexpected(shortcut.error());
  auto svc = running_service(app);
  if (!svc) return std::unexpected(svc.error());
  auto registered =
      (*svc)->register_hotkey(shortcut->combination, page_handler(shortcut->text, caller.window));
  if (!registered) return std::unexpected(registered.error());
  return json(nullptr);
}

// All or none: a failure takes back what this call registered.
shell::Result<json> register_all(const json& args, const shell::Caller& caller,
                                 shell::AppHandle& app) {
  if (!args.is_object() || !args.contains("shortcuts") || !args["shortcuts"].is_array()) {
    return shell::fail("Missing argument \"shortcuts\" (a list of texts such as \"Alt+Space\")");
  }
  // Every text is parsed before the first registration, so a bad item fails the call with nothing
  // to take back.
  std::vector<PageShortcut> shortcuts;
  for (const json& item : args["shortcuts"]) {
    auto shortcut = parse_page_shortcut(shortcut_text(item));
    if (!shortcut) return std::unexpected(shortcut.error());
    shortcuts.push_back(std::move(*shortcut));
  }
  auto svc = running_service(app);
  if (!svc) return std::unexpected(svc.error());
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    auto registered = (*svc)->register_hotkey(shortcuts[i].combination,
                                              page_handler(shortcuts[i].text, caller.window));
    if (!registered) {
      // Undoes entries 0 to i - 1 and leaves out the failed one, which may be registered already
      // by someone else. A failure at index 2 releases 0 and 1. Results of the undo are ignored,
      // so that the page gets the error that caused it.
      for (std::size_t j = 0; j < i; ++j) (void)(*svc)->unregister(shortcuts[j].combination);
      return std::unexpected(registered.error());
    }
  }
  return json(nullptr);
}

shell::Result<json> unregister_one(const json& args, const shell::Caller&, shell::AppHandle& app) {
  // The text is parsed again instead of being compared with the registered one, so "Control+KeyA"
  // can remove what "ctrl+a" registered.
  auto shortcut = parse_page_shortcut(shortcut_arg(args));
  if (!shortcut) return std::unexpected(shortcut.error());
  auto svc = running_service(app);
  if (!svc) return std::unexpected(svc.error());
  if (auto done = (*svc)->unregister(shortcut->combination); !done)
    return std::unexpected(done.error());
  return json(nullptr);
}

shell::Result<json> unregister_all(const json&, const shell::Caller&, shell::AppHandle& app) {
  auto svc = running_service(app);
  if (!svc) return std::unexpected(svc.error());
  (*svc)->unregister_all();
  return json(nullptr);
}

shell::Result<json> is_registered(const json& args, const shell::Caller&, shell::AppHandle& app) {
  auto shortcut = parse_page_shortcut(shortcut_arg(args));
  if (!shortcut) return std::unexpected(shortcut.error());
  auto svc = running_service(app);
  if (!svc) return std::unexpected(svc.error());
  // Answers for the service as a whole, whichever window or setting registered the combination; a
  // malformed shortcut gives an error, not false.
  return json((*svc)->is_registered(shortcut->combination));
}

}  // namespace

// Page script reaches the commands by these names, so changing one breaks the pages that call it.
void add_page_commands(shell::CommandRegistry& registry) {
  registry.add("hotkey", "register", register_one);
  registry.add("hotkey", "register_all", register_all);
  registry.add("hotkey", "unregister", unregister_one);
  registry.add("hotkey", "unregister_all", unregister_all);
  registry.add("hotkey", "is_registered", is_registered);
}

}  // namespace hotkey::detail
