#pragma once
// What the process needs from a Linux system before the web engine starts
// (a usable runtime directory, a session bus), and what it clears away
// when it ends: the engine's sandboxed processes and the files they made.
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::on_linux {

// A usable per-user runtime directory: XDG_RUNTIME_DIR, or when that
// cannot serve a private one in the first of `private_bases` that can
// hold it, named after `app_id`, until the process ends.
Result<> ensure_runtime_dir(std::string_view app_id, const std::vector<std::string>& private_bases);

// A session bus: one owned by this process when there is none, so that
// nothing is autolaunched to outlive it.
Result<> ensure_session_bus();

// Whether the session bus is one this process started for itself (there
// was none): nothing else is on it.
bool has_private_session_bus();

// Removes what earlier runs of this user left behind once their process
// was gone without its end (killed, crashed): tray picture folders and
// the web sandbox's records in the runtime directory, private runtime
// directories in `private_bases`. Never another user's, never a running
// one's. Takes a while; from any thread.
void remove_leftovers(std::string_view app_id, const std::vector<std::string>& private_bases);

// Ends what the process started outside its own address space (web content
// processes, their bus proxies) and removes the files it made in the
// runtime directory and the folders kept until the end. Runs once.
void end_of_process();

}  // namespace shell::on_linux
