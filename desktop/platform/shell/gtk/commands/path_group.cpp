// The path group: well-known directories (the application's own under its
// identifier, and the user's), and path text operations. Resolving a
// directory does not create it.
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>

#include "commands/commands.hpp"
#include "commands/support.hpp"
#include "gobject.hpp"
#include "paths.hpp"

namespace shell::gtk {

namespace {

using Resolver = std::function<Result<std::string>(const Context&)>;

// With the identifier org.example.app, a base of /home/u/.cache leads to
// /home/u/.cache/org.example.app. The base must not be null, which GLib's user directory functions
// used here guarantee.
std::string under_identifier(const char* base, const Context& c) {
  return paths::join({base, c.config.identity.identifier});
}

// GLib returns null for a directory that is not configured, which becomes an error here. The
// string belongs to GLib, so it is copied; the name serves only the message.
Result<std::string> special(GUserDirectory which, const char* name) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return fail("no " + std::string(name) + " directory is set up for this user");
  return std::string(dir);
}

// Follows the kernel's link to the running binary and drops the file name. readlink writes no
// terminating NUL, so the text is bounded by the returned length.
Result<std::string> executable_directory(const Context&) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return fail("the executable's directory cannot be read");
  return paths::dirname(std::string_view(buffer, std::size_t(n)));
}

// Maps each name a page may ask for to the function that finds it. The table is built once, on
// first use, but the functions run at each request. The transparent comparison allows lookup by
// string_view without making a string.
const std::map<std::string, Resolver, std::less<>>& directories() {
  static const std::map<std::string, Resolver, std::less<>> table = {
      // The application's own directories, named by its identifier.
      {"data",
       [](const Context& c) -> Result<std::string> {
         return under_identifier(g_get_user_data_dir(), c);
       }},
      {"local_data",
       [](const Context& c) -> Result<std::string> {
         // The same place as "data": the base directory functions know a single data directory per
         // user, so both names are accepted and give one result.
         return under_identifier(g_get_user_data_dir(), c);
       }},
      {"config",
       [](const Context& c) -> Result<std::string> {
         return under_identifier(g_get_user_config_dir(), c);
       }},
      {"cache",
       [](const Context& c) -> Result<std::string> {
         return under_identifier(g_get_user_cache_dir(), c);
       }},
      {"logs",
       [](const Context& c) -> Result<std::string> {
         // Logs lie one level deeper than the others, in a "logs" folder inside the application's
         // state directory.
         return paths::join({under_identifier(g_get_user_state_dir(), c), "logs"});
       }},
      // The user's and the system's.
      {"home", [](const Context&) -> Result<std::string> { return std::string(g_get_home_dir()); }},
      {"temp", [](const Context&) -> Result<std::string> { return std::string(g_get_tmp_dir()); }},
      {"runtime",
       [](const Context&) -> Result<std::string> { return std::string(g_get_user_runtime_dir()); }},
      {"executable", executable_directory},
      {"desktop", [](const Context&) { return special(G_USER_DIRECTORY_DESKTOP, "desktop"); }},
      {"documents",
       [](const Context&) { return special(G_USER_DIRECTORY_DOCUMENTS, "documents"); }},
      {"downloads", [](const Context&) { return special(G_USER_DIRECTORY_DOWNLOAD, "downloads"); }},
      {"music", [](const Context&) { return special(G_USER_DIRECTORY_MUSIC, "music"); }},
      {"pictures", [](const Context&) { return special(G_USER_DIRECTORY_PICTURES, "pictures"); }},
      {"public", [](const Context&) { return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public"); }},
      {"templates",
       [](const Context&) { return special(G_USER_DIRECTORY_TEMPLATES, "templates"); }},
      {"videos", [](const Context&) { return special(G_USER_DIRECTORY_VIDEOS, "videos"); }},
  };
  return table;
}

// Used in the error for an unknown name. The map is sorted, so the list comes out in alphabetical
// order, starting with "cache, config, data".
std::string known_names() {
  std::string out;
  for (const auto& [name, fn] : directories()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Looks up the name first, then the configured overrides, and only then runs the table's function.
// An override therefore replaces a known name but cannot add a new one.
Result<std::string> resolve_directory(const Context& context, std::string_view name) {
  const auto it = directories().find(name);
  if (it == directories().end()) {
    return fail("'" + std::string(name) + "' is not a known directory (known: " + known_names() +
                ")");
  }
  const auto& overrides = context.config.app.directory_overrides;
  // An override is returned as configured, without the identifier added. As the function is not
  // run, it also serves a user directory that is not set up.
  if (const auto o = overrides.find(std::string(name)); o != overrides.end()) return o->second;
  return it->second(context);
}

std::string current_directory() {
  // GLib allocates this string for the caller; the holder keeps it until the returned copy is
  // made.
  GCharPtr cwd(g_get_current_dir());
  return cwd.get();
}

using PathFn = std::function<Result<json>(const json& args)>;

// Adapts an operation that needs only its arguments to the registry's handler form, leaving out
// the caller and the app. The function is moved into the handler, which keeps it for later calls.
void add(CommandRegistry& r, std::string_view name, PathFn fn) {
  r.add("path", name,
        [fn = std::move(fn)](const json& args, const Caller&, AppHandle&) { return fn(args); });
}

}  // namespace

void add_path_commands(CommandRegistry& r) {
  r.add("path", "resolve_directory",
        [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
          auto name = args::text(args, "directory");
          if (!name) return std::unexpected(name.error());
          auto inner = args::optional_text(args, "path");
          if (!inner) return std::unexpected(inner.error());
          auto dir = resolve_directory(app.context(), *name);
          if (!dir) return std::unexpected(dir.error());
          // Without "path" the answer is the directory itself.
          if (!*inner) return *dir;
          // This step can refuse the inner path, and its error goes to the page in place of a
          // path.
          auto path = paths::under(*dir, **inner);
          if (!path) return std::unexpected(path.error());
          return *path;
        });
  add(r, "resolve", [](const json& args) -> Result<json> {
    auto parts = args::texts(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    // The working directory is read at each call, not at registration, so a later change of it is
    // followed.
    return paths::resolve(*parts, current_directory());
  });
  // The text operations on one "path" argument.
  const auto on_path = [&r](std::string_view name, json (*op)(const std::string&)) {
    // The operation is a plain function pointer captured by value, so the handler stays valid
    // after this function returns; the registry reference is used only while registering.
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
    // Unlike "resolve", this does not involve the working directory.
    return paths::join(*parts);
  });
  add(r, "basename", [](const json& args) -> Result<json> {
    auto path = args::text(args, "path");
    if (!path) return std::unexpected(path.error());
    auto suffix = args::optional_text(args, "suffix");
    if (!suffix) return std::unexpected(suffix.error());
    // A missing suffix is passed on as empty text, while one of the wrong type has already been
    // refused above.
    return paths::basename(*path, suffix->value_or(""));
  });
}

}  // namespace shell::gtk
