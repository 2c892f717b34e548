/*
 * Works through open folder descriptors where it can, so that a check and the step after it
 * concern the same folder. Device and inode numbers taken at one moment are compared again before
 * a removal, because a name may have come to stand for something else. Removal empties a folder
 * depth first, then takes the empty folder away. Failures come back as an empty value, false or
 * -1.
 */
#include "files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace shell::posix {

std::string errno_text(int err) { return std::strerror(err); }

std::optional<FileId> id_at(int dir, const char* name) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> id_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FolderFacts> facts_of(int fd, std::string* error) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (error) *error = errno_text(errno);
    return std::nullopt;
  }
  // The mask drops the file type and keeps the permission bits: 040700 becomes 0700.
  return FolderFacts{S_ISDIR(st.st_mode), unsigned(st.st_uid), unsigned(st.st_mode & 07777)};
}

int open_folder_at(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_folder(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::vector<std::string> names_in(int dir) {
  std::vector<std::string> out;
  // closedir closes the descriptor it was given, so the listing gets a copy and `dir` stays open
  // for the caller.
  const int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return out;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return out;
  }
  // The copy shares the offset of `dir`, which an earlier listing left at
  // the end: from the start each time.
  rewinddir(listing);
  while (dirent* e = readdir(listing)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      out.emplace_back(e->d_name);
  }
  closedir(listing);
  return out;
}

namespace {

// Removes what the folder open as `dir` holds; links go as links.
void empty_folder(int dir, int depth = 0) {
  // Each level holds a descriptor open while it goes deeper. At depth 32 files still go but
  // folders stay, and so do the folders above them, which are then not empty.
  constexpr int kDeepest = 32;
  for (const std::string& name : names_in(dir)) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (depth >= kDeepest) continue;
    const int sub = open_folder_at(dir, name.c_str());
    if (sub < 0) continue;
    // A folder put there between the look and the open has another identity; its contents are left
    // alone.
    if (id_of(sub) == FileId{st.st_dev, st.st_ino}) empty_folder(sub, depth + 1);
    close(sub);
    unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void remove_folder_at(int dir, const char* name, FileId id) {
  const int sub = open_folder_at(dir, name);
  if (sub < 0) return;
  const bool same = id_of(sub) == id;
  if (same) empty_folder(sub);
  close(sub);
  if (same && id_at(dir, name) == id) unlinkat(dir, name, AT_REMOVEDIR);
}

bool make_folders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // For "/a/b" this makes "/a", then "/a/b" when no slash is left. The search starts at 1 so that
  // the root's slash does not yield an empty part.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // stat succeeded here, so errno is set by hand for callers that report it.
  if (!S_ISDIR(st.st_mode)) errno = ENOTDIR;
  return S_ISDIR(st.st_mode);
}

std::optional<std::string> write_fault(const std::string& dir) {
  std::string name = dir + "/.probe-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "files cannot be made in it: " + errno_text(errno);
  // Sockets and small records go here; a page of data must fit.
  char block[4096] = {};
  const ssize_t wrote = write(fd, block, sizeof block);
  // Saved at once, since close and unlink may overwrite errno.
  const int write_err = errno;
  const int closed = close(fd);
  const int close_err = errno;
  unlink(name.c_str());
  if (wrote != static_cast<ssize_t>(sizeof block)) {
    // A short write sets no errno, so it is reported as a full disk.
    return "it has no room: " + errno_text(wrote < 0 ? write_err : ENOSPC);
  }
  if (closed != 0) return "it has no room: " + errno_text(close_err);
  return std::nullopt;
}

std::string read_all(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(got));
  close(fd);
  return out;
}

}  // namespace shell::posix
