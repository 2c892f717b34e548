/*
 * Holds one process-wide table of folders, guarded by one lock, from which entries are taken out
 * by their owner or by the removal at the end. Each entry records the folder's identity at the
 * time it was added, so the end removes that folder and not another that has taken its name.
 */
#include "kept_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <tuple>

#include "files.hpp"

namespace shell::posix {

namespace {

struct KeptFolders {
  std::mutex lock;
  // By path: the folder it is in (its path), its name and identity.
  std::map<std::string, std::tuple<std::string, std::string, FileId>> dirs;
};

// Never destroyed: the exit handlers that read it run after static
// destructors registered later.
KeptFolders& kept_folders() {
  static KeptFolders* k = new KeptFolders;
  return *k;
}

}  // namespace

void keep_until_end(const std::string& dir) {
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
  const std::string name = dir.substr(slash + 1);
  struct stat st;
  // lstat looks at the name itself, so a link to a folder is not recorded.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs[dir] = {parent, name, FileId{st.st_dev, st.st_ino}};
}

void forget_at_end(const std::string& dir) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  k.dirs.erase(dir);
}

bool while_kept(const std::string& dir, const std::function<bool()>& make) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  // `make` runs with the lock held, so it must not call the other functions here: the mutex is not
  // recursive.
  return k.dirs.contains(dir) && make();
}

void remove_kept_folders(const std::string& runtime, int runtime_fd) {
  KeptFolders& k = kept_folders();
  std::lock_guard hold(k.lock);
  for (const auto& [path, where] : k.dirs) {
    const auto& [parent, name, id] = where;
    const bool in_runtime = parent == runtime && runtime_fd >= 0;
    const int dir = in_runtime ? runtime_fd : open_folder(parent.c_str());
    if (dir < 0) continue;
    remove_folder_at(dir, name.c_str(), id);
    if (!in_runtime) close(dir);
  }
  // With the table empty, a later while_kept answers false.
  k.dirs.clear();
}

}  // namespace shell::posix
