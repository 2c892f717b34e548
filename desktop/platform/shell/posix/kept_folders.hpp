#pragma once
// Folders the process keeps for a while (a tray icon's pictures) and that
// go at its end if still there, the fatal end, which runs no destructor,
// included. Any thread may end the process.
#include <functional>
#include <string>

namespace shell::posix {

// Kept until the end; a folder that `dir` does not name is not kept.
void keep_until_end(const std::string& dir);
// Forgotten once its owner has removed it.
void forget_at_end(const std::string& dir);
// Runs `make` (which makes files in `dir`) under the lock the end takes,
// while `dir` is kept: nothing it makes there outlasts the end. False, and
// `make` not run, once the end has removed it.
bool while_kept(const std::string& dir, const std::function<bool()>& make);
// Removes the kept folders. `runtime_fd`, open on `runtime` (or -1), is
// where those of the runtime directory are looked up, whatever its path
// has come to name.
void remove_kept_folders(const std::string& runtime, int runtime_fd);

}  // namespace shell::posix
