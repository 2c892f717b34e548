/*
 * Makes a folder, registers it with the kept folders and removes it when its owner goes. The path
 * doubles as the mark of ownership: an empty one means there is nothing to remove. Moving hands
 * the path over, so one object at a time answers for a folder.
 */
#include "run_folder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "files.hpp"
#include "kept_folders.hpp"

namespace shell::posix {

Result<RunFolder> RunFolder::make(const std::string& parent, const std::string& prefix) {
  std::string path = parent + "/" + prefix + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp makes it 0700: only this user may read or replace what is in it.
  if (!mkdtemp(path.data())) return fail("in " + parent + ": " + errno_text(errno));
  RunFolder folder;
  folder.path_ = std::move(path);
  keep_until_end(folder.path_);
  return folder;
}

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far is removed first; its path would be lost otherwise.
    drop();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

RunFolder::~RunFolder() { drop(); }

void RunFolder::remove(const std::string& file_path) const { unlink(file_path.c_str()); }

void RunFolder::drop() {
  if (path_.empty()) return;
  const int dir = open_folder(path_.c_str());
  if (dir >= 0) {
    for (const std::string& name : names_in(dir)) unlinkat(dir, name.c_str(), 0);
    close(dir);
  }
  rmdir(path_.c_str());
  // Comes after the removal, so an end of the process in between still finds the folder in the
  // table.
  forget_at_end(path_);
  path_.clear();
}

}  // namespace shell::posix
