#pragma once
// What the process needs from its environment before GTK and WebKit start,
// and what it clears away when it ends.
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::gtk {

// Makes the environment one WebKit can start in, before any GLib, GTK or
// WebKit call reads it: a usable per-user runtime directory (a private one
// when XDG_RUNTIME_DIR is not), a session bus (one owned by this process
// when there is none, so that nothing is autolaunched to outlive it), and
// fatal engine errors ending with the fatal report instead of a trap, and
// no GL driver loaded into this process, which never draws with GL.
// Arranges for end_of_process() to run at every end.
Result<> prepare_process_environment(std::string_view app_id);

// Why `path` cannot serve as the per-user runtime directory, or nothing
// when it can: it must be an absolute path to a directory of this user,
// closed to everyone else, where files can be written.
std::optional<std::string> runtime_dir_fault(const char* path);

// Whether the session bus is one this process started for itself (there
// was none): nothing else is on it.
bool has_private_session_bus();

// A folder the process keeps in the runtime directory for a while (a tray
// icon's pictures): end_of_process() removes it if it is still there, so
// that the fatal end, which runs no destructor, leaves it neither. Forgotten
// once its owner has removed it.
void keep_until_end(const std::string& dir);
// How the folders of tray pictures are named: this prefix, the process
// id, "-" and more, so that a later start can tell whose they were.
inline constexpr const char* kTrayFolderPrefix = "shell-tray-";
void forget_at_end(const std::string& dir);

// Removes what earlier runs of this user left behind once their process
// was gone without its end (killed, crashed): tray picture folders and
// the web sandbox's records in the runtime directory, private runtime
// directories. Never another user's, never a running one's. Takes a
// while; from any thread.
void remove_leftovers(std::string_view app_id);

// Ends what the process started outside its own address space (web content
// processes, its private bus) and removes the files it made in the runtime
// directory. Runs once; called on every way out.
void end_of_process();

}  // namespace shell::gtk
