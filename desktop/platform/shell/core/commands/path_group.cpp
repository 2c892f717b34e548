// The path group: well-known directories (the application's own under its
// identifier, and the user's), and path text operations. Resolving a
// directory does not create it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "commands/group_support.hpp"
#include "shell/context.hpp"
#include "text/paths.hpp"

namespace shell {

namespace {

// One row of the table below: where a named directory starts and what is put below it. Rows that
// give only a folder keep `own` false and resolve to that folder itself.
struct Directory {
  Folder folder;
  bool own = false;         // the application's: under its identifier
  const char* inner = "";   // a further part below that
};

// The names a page may ask for. "data" and "local_data" lead to the same place, and "logs" is a
// part of the application's state folder. The transparent comparison lets a string_view be looked
// up without building a string.
const std::map<std::string, Directory, std::less<>>& directories() {
  static const std::map<std::string, Directory, std::less<>> table = {
      {"data", {Folder::Data, true}},
      {"local_data", {Folder::Data, true}},
      {"config", {Folder::Config, true}},
      {"cache", {Folder::Cache, true}},
      {"logs", {Folder::State, true, "logs"}},
      {"home", {Folder::Home}},
      {"temp", {Folder::Temp}},
      {"runtime", {Folder::Runtime}},
      {"executable", {Folder::Executable}},
      {"desktop", {Folder::Desktop}},
      {"documents", {Folder::Documents}},
      {"downloads", {Folder::Downloads}},
      {"music", {Folder::Music}},
      {"pictures", {Folder::Pictures}},
      {"public", {Folder::Public}},
      {"templates", {Folder::Templates}},
      {"videos", {Folder::Videos}},
  };
  return table;
}

// Lists the names for the error text, in alphabetical order because the map is sorted.
std::string known_names() {
  std::string out;
  for (const auto& [name, d] : directories()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Looks the name up, then takes a configured override, then the system's folder. For "logs"
// without an override the result joins the state folder, the application's identifier and "logs".
Result<std::string> resolve_directory(AppHandle& app, std::string_view name) {
  const auto it = directories().find(name);
  if (it == directories().end()) {
    return fail("'" + std::string(name) + "' is not a known directory (known: " + known_names() +
                ")");
  }
  const Context& context = app.context();
  const auto& overrides = context.config.app.directory_overrides;
  // An override is returned as it stands, with neither the identifier nor the inner part added. As
  // the name was checked first, an override cannot introduce a name that the table lacks.
  if (const auto o = overrides.find(std::string(name)); o != overrides.end()) return o->second;
  const Directory& d = it->second;
  auto base = runtime(app).folder(d.folder);
  if (!base) {
    // The other folders are missing because the user has none set up; this one depends on the
    // running program, so it gets its own message.
    if (d.folder == Folder::Executable) return fail("the executable's directory cannot be read");
    return fail("no " + it->first + " directory is set up for this user");
  }
  if (!d.own) return *base;
  return paths::join({*base, context.config.identity.identifier, d.inner});
}

// The working directory as the shell that started the process names it,
// when that name still leads there; otherwise as the system has it.
std::string current_directory() {
  struct stat here {}, named {};
  const char* pwd = std::getenv("PWD");
  // PWD is only a text that the process inherited and may be out of date. It counts when it is
  // absolute and has the same device and inode as ".", which keeps a symbolic link in the path as
  // the user typed it.
  if (pwd && paths::is_absolute(pwd) && ::stat(".", &here) == 0 && ::stat(pwd, &named) == 0 &&
      here.st_dev == named.st_dev && here.st_ino == named.st_ino) {
    return pwd;
  }
  std::string buffer(256, '\0');
  // ERANGE means that the buffer is too short, so it doubles: 256, 512, 1024 and so on. Any other
  // error, such as a working directory that has been deleted, ends the loop with the root.
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  // Read as a C string so that the result ends at the terminator; the buffer itself would bring
  // its unused zero bytes along.
  return buffer.c_str();
}

using PathFn = std::function<Result<json>(const json& args)>;

// Registers directly, without the switch to the main thread. `fn` sees only the arguments, so it
// should stay with work on text and not reach for the platform.
void add(CommandRegistry& r, std::string_view name, PathFn fn) {
  r.add("path", name,
        [fn = std::move(fn)](const json& args, const Caller&, AppHandle&) { return fn(args); });
}

}  // namespace

void add_path_commands(CommandRegistry& r) {
  add_on_main(r, "path", "resolve_directory",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto name = args::text(args, "directory");
                if (!name) return std::unexpected(name.error());
                auto inner = args::optional_text(args, "path");
                if (!inner) return std::unexpected(inner.error());
                auto dir = resolve_directory(app, *name);
                if (!dir) return std::unexpected(dir.error());
                // Without a "path" the directory itself is the answer. Otherwise under() does the
                // joining and may refuse the path, which is why its result is checked too.
                if (!*inner) return *dir;
                auto path = paths::under(*dir, **inner);
                if (!path) return std::unexpected(path.error());
                return *path;
              });
  add(r, "resolve", [](const json& args) -> Result<json> {
    auto parts = args::texts(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    // The working directory is read anew for each call, so a change of it or of PWD takes effect
    // at once.
    return paths::resolve(*parts, current_directory());
  });
  // The text operations on one "path" argument.
  const auto on_path = [&r](std::string_view name, json (*op)(const std::string&)) {
    // `r` is borrowed only while the commands are being registered. The stored function keeps
    // nothing but the plain pointer `op`, so the operations passed in below must be lambdas
    // without captures.
    add(r, name, [op](const json& args) -> Result<json> {
      auto path = args::text(args, "path");
      if (!path) return std::unexpected(path.error());
      return op(*path);
    });
  };
  on_path("normalize", [](const std::string& p) { return json(paths::normalize(p)); });
  on_path("dirname", [](const std::string& p) { return json(paths::dirname(p)); });
  on_path("extname", [](const std::string& p) { return json(paths::extname(p)); });
  on_path("is_absolute", [](const std::string& p) { return json(paths::is_absolute(p)); });
  add(r, "join", [](const json& args) -> Result<json> {
    auto parts = args::texts(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    return paths::join(*parts);
  });
  // "suffix" may be left out, which passes an empty one on; a suffix that is not a string is an
  // error.
  add(r, "basename", [](const json& args) -> Result<json> {
    auto path = args::text(args, "path");
    if (!path) return std::unexpected(path.error());
    auto suffix = args::optional_text(args, "suffix");
    if (!suffix) return std::unexpected(suffix.error());
    return paths::basename(*path, suffix->value_or(""));
  });
}

}  // namespace shell
