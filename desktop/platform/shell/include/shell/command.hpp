#pragma once
// Calls from page script to native code.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/result.hpp"

namespace shell {

class AppHandle;
// Who made a call: see shell/caller.hpp.
struct Caller;
struct PermissionTable;

// Sends exactly one answer back to the page. An answer that is never sent
// becomes a rejection when the responder goes away, so no call hangs.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const nlohmann::json& value)>;
  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Only the first answer is sent; later ones are ignored. A value the
  // sink cannot encode is turned into a rejection.
  void resolve(const nlohmann::json& value);
  void reject(std::string_view message) noexcept;
  // Resolves with the value, or rejects with the error's message.
  void answer(const Result<nlohmann::json>& result);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

// One call, with its arguments: see shell/command_call.hpp.
struct CommandCall;

// The application's handler: true when it took the call (and answers it
// through the responder), false to decline.
using CommandHandler = std::function<bool(CommandCall& call)>;

// A built-in command: answers with a value or an error text.
using BuiltinCommand = std::function<Result<nlohmann::json>(const nlohmann::json& args,
                                                            const Caller& caller, AppHandle& app)>;

// A built-in command that answers later, from any thread, through the
// responder it is handed: for work that must not hold up the event loop.
// A responder dropped unanswered rejects the call.
using DeferredCommand = std::function<void(const nlohmann::json& args, const Caller& caller,
                                           AppHandle& app, Responder responder)>;

class CommandRegistry {
 public:
  // Registers "group.command"; a second registration of a name replaces
  // the first, of either kind.
  void add(std::string_view group, std::string_view command, BuiltinCommand fn);
  void add_deferred(std::string_view group, std::string_view command, DeferredCommand fn);
  const BuiltinCommand* find(std::string_view name) const;
  const DeferredCommand* find_deferred(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) || find_deferred(name); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, BuiltinCommand, std::less<>> commands_;
  std::map<std::string, DeferredCommand, std::less<>> deferred_;
};

std::string not_allowed_text(std::string_view name);  // "Command X not allowed by ACL"
std::string not_found_text(std::string_view name);    // "Command X not found"

// The built-in command groups the shell offers to pages, and for each
// command whether its group allows it by default. Grants are built from
// this list; the registry holds the commands that actually run.
struct CatalogueCommand {
  std::string_view name;  // "group.command"
  bool allowed_by_default;
};
struct CatalogueGroup {
  std::string_view name;
  std::vector<CatalogueCommand> commands;
};
const std::vector<CatalogueGroup>& builtin_catalogue();
// Whether `name` is one of the catalogue's commands.
bool is_catalogued(std::string_view name);
// The commands that `group` allows by default, in catalogue order.
std::vector<std::string> default_allowed_commands(std::string_view group);

// Routes one call: the application's command handler for application
// commands from local content (while the table leaves them unchecked),
// otherwise the table, then the built-in command. Answers every call.
// Catalogue names are built-in even where this build registers no command
// for them, so they never reach the application's handler.
void dispatch(const PermissionTable& table, const CommandRegistry& builtins,
              const CommandHandler& handler, CommandCall call, AppHandle& app);

}  // namespace shell
