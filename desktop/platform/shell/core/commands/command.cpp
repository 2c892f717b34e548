/*
 * Takes a page's command call to the code that serves it and sees to it that an answer goes back.
 * dispatch looks the name up in the registry, checks permission and hands the call to a built-in,
 * a deferred command or the application's handler. The answer travels through a Responder, which
 * gives up its sink on the first answer, so later ones do nothing. A Responder destroyed with its
 * sink still in place rejects the call itself.
 */
#include "shell/command.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "shell/acl.hpp"
#include "shell/command_call.hpp"
#include "shell/text.hpp"

namespace shell {

namespace {

constexpr std::string_view kUnanswered = "The command ended without sending an answer";

// Expects a non-null pointer and rethrows it to sort it by type. The JSON exception derives from
// std::exception, so its clause has to come first or the "invalid arguments" wording would never
// be used.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const nlohmann::json::exception& e) {
    return std::string("invalid arguments: ") + e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Offers the call to the application's handler; a decline (or no handler)
// is answered with the not-found text.
void run_handler(const CommandHandler& handler, CommandCall& call) {
  bool handled = false;
  try {
    handled = handler && handler(call);
  } catch (...) {
    // If the handler answered before it threw, this reject finds no sink and does nothing.
    call.responder.reject("Command " + call.name +
                          " failed: " + describe(std::current_exception()));
    return;
  }
  // A handler that returns true without answering is left alone here; unless it moved the
  // responder elsewhere, the destructor answers when the call ends.
  if (!handled && !call.responder.answered()) call.responder.reject(not_found_text(call.name));
}

void run_builtin(const BuiltinCommand& command, CommandCall& call, AppHandle& app) {
  try {
    call.responder.answer(command(call.args, call.caller, app));
  } catch (...) {
    call.responder.reject("Command " + call.name +
                          " failed: " + describe(std::current_exception()));
  }
}

// The command gets a forwarding responder while the real one stays in `held`, shared with the
// catch below. Otherwise a throw would destroy the responder during unwinding and the page would
// get the generic unanswered text instead of the failure.
void run_deferred(const DeferredCommand& command, CommandCall& call, AppHandle& app) {
  auto held = std::make_shared<Responder>(std::move(call.responder));
  const auto calling = std::this_thread::get_id();
  Responder forward([held, calling](bool ok, const nlohmann::json& value) {
    // Dropped as the command throws: the failure is answered below instead.
    if (std::uncaught_exceptions() > 0 && std::this_thread::get_id() == calling) return;
    if (ok) {
      held->resolve(value);
    } else {
      held->reject(value.is_string() ? value.get<std::string>() : value.dump());
    }
  });
  try {
    command(call.args, call.caller, app, std::move(forward));
  } catch (...) {
    held->reject("Command " + call.name + " failed: " + describe(std::current_exception()));
  }
}

std::string full_name(std::string_view group, std::string_view command) {
  std::string name;
  name.reserve(group.size() + 1 + command.size());
  name.append(group).append(".").append(command);
  return name;
}

}  // namespace

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

// std::exchange leaves the source definitely empty, which a plain move of a callable need not do;
// a source that kept its sink would send a second answer from its destructor.
Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call this responder still owes is not silently dropped.
    if (sink_) reject(kUnanswered);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) reject(kUnanswered);
}

void Responder::resolve(const nlohmann::json& value) {
  if (!sink_) return;
  // Taken out before the call, so an answer attempted while the sink runs is ignored.
  Sink sink = std::exchange(sink_, nullptr);
  try {
    sink(true, value);
  } catch (const std::exception& e) {
    // Typically a value the bridge cannot encode: the page still gets an
    // answer, as an error.
    try {
      sink(false,
           nlohmann::json(utf8_lossy(std::string("The answer could not be sent: ") + e.what())));
    } catch (...) {
    }
  } catch (...) {
  }
}

// Must not throw, because the destructor and the noexcept move assignment call it. A failure while
// sending is swallowed.
void Responder::reject(std::string_view message) noexcept {
  if (!sink_) return;
  Sink sink = std::exchange(sink_, nullptr);
  try {
    // Error texts often carry page-supplied names; the bridge encodes them
    // as JSON, which needs valid UTF-8.
    sink(false, nlohmann::json(utf8_lossy(message)));
  } catch (...) {
  }
}

void Responder::answer(const Result<nlohmann::json>& result) {
  if (result) {
    resolve(*result);
  } else {
    reject(result.error().message);
  }
}

void CommandRegistry::add(std::string_view group, std::string_view command, BuiltinCommand fn) {
  std::string name = full_name(group, command);
  // A name lives in one map only, and the latest registration wins. dispatch searches the
  // immediate commands first, so one left behind would hide a deferred command of the same name.
  deferred_.erase(name);
  commands_.insert_or_assign(std::move(name), std::move(fn));
}

void CommandRegistry::add_deferred(std::string_view group, std::string_view command,
                                   DeferredCommand fn) {
  std::string name = full_name(group, command);
  commands_.erase(name);
  deferred_.insert_or_assign(std::move(name), std::move(fn));
}

const BuiltinCommand* CommandRegistry::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

const DeferredCommand* CommandRegistry::find_deferred(std::string_view name) const {
  const auto it = deferred_.find(name);
  return it == deferred_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size() + deferred_.size());
  for (const auto& [name, fn] : commands_) out.push_back(name);
  for (const auto& [name, fn] : deferred_) out.push_back(name);
  // Each map's names are appended in turn, so the joined list needs sorting.
  std::ranges::sort(out);
  return out;
}

std::string not_allowed_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not allowed by ACL");
  return text;
}

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

void dispatch(const PermissionTable& table, const CommandRegistry& builtins,
              const CommandHandler& handler, CommandCall call, AppHandle& app) {
  const BuiltinCommand* builtin = builtins.find(call.name);
  const DeferredCommand* deferred = builtin ? nullptr : builtins.find_deferred(call.name);
  // Neither registered nor listed in the catalogue, so the name can only be the application's own.
  const bool app_command = builtin == nullptr && deferred == nullptr && !is_catalogued(call.name);
  // Local content may call application commands without a grant as long as the table declares
  // none. Remote content always goes through the permission check.
  if (app_command && call.caller.local && !table.has_app_commands) {
    run_handler(handler, call);
    return;
  }
  // Checked before existence is revealed: an unknown name without a grant gets the "not allowed"
  // text, not "not found".
  if (!permits(table, call.name, call.caller)) {
    call.responder.reject(not_allowed_text(call.name));
    return;
  }
  if (builtin != nullptr) {
    run_builtin(*builtin, call, app);
  } else if (deferred != nullptr) {
    run_deferred(*deferred, call, app);
  } else if (app_command) {
    run_handler(handler, call);
  } else {
    // Reached by a catalogued name that is permitted but has nothing registered, such as
    // "hotkey.register" without its plug-in.
    call.responder.reject(not_found_text(call.name));
  }
}

}  // namespace shell
