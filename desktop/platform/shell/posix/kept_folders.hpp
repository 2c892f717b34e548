#pragma once
// Folders the process keeps for a while (a tray icon's pictures) and that
// go at its end if still there, the fatal end, which runs no destructor,
// included. Any thread may end the process.
#include <string>

namespace shell::posix {

// Kept until the end; a folder that `dir` does not name is not kept.
void keep_until_end(const std::string& dir);
// Forgotten once its owner has removed it.
void forget_at_end(const std::string& dir);
// Removes the kept folders. `runtime_fd`, open on `runtime` (or -1), is
// where those of the runtime directory are looked up, whatever its path
// has come to name.
void remove_kept_folders(const std::string& runtime, int runtime_fd);

}  // namespace shell::posix
