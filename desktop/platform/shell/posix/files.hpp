#pragma once
// Folders and files looked at and removed relative to folders this
// process opened itself, never through a link: a name in a folder that
// someone else can change may point anywhere by the time it is used.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "app/process_rules.hpp"

namespace shell::posix {

// Which file a name stood for when it was looked at.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
  auto operator<=>(const FileId&) const = default;
};

std::string errno_text(int err);

std::optional<FileId> id_at(int dir, const char* name);
std::optional<FileId> id_of(int fd);
// What the rules ask of the folder open as `fd`; the error's text if none.
std::optional<FolderFacts> facts_of(int fd, std::string* error = nullptr);
// The folder `name` in `dir` itself, not what a link there names; -1 if none.
int open_folder_at(int dir, const char* name);
// A folder by its path, following links; -1 if none.
int open_folder(const char* path);
// Names in the folder open as `dir` (not . and ..).
std::vector<std::string> names_in(int dir);
// Removes the folder `name` in `dir` with all it holds, if it is still the
// one identified as `id`; links in it go as links.
void remove_folder_at(int dir, const char* name, FileId id);
// Makes `path` and the folders above it that are missing, each as `mode`.
bool make_folders(const std::string& path, mode_t mode);
// Why files cannot be written in `dir` (a page of data must fit), or none.
std::optional<std::string> write_fault(const std::string& dir);
// The whole of a small file; empty when it cannot be read. Plain reads:
// a file of /proc whose process ends under the reader fails with ESRCH,
// which a stream turns into an exception.
std::string read_all(const std::string& path);

}  // namespace shell::posix
