#pragma once
// The per-user runtime directory: whether the one named can serve, and a
// private one of this process's own where it cannot, as the directory
// standard asks applications to fall back to.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "shell/result.hpp"

namespace shell::posix {

// Why `path` cannot serve as the per-user runtime directory, or nothing
// when it can (the rule is the core's, runtime_dir_fault).
std::optional<std::string> runtime_dir_fault(const char* path);

// A runtime directory made for this process: the folder it is in, open,
// its name there and identity; removed whole at the end.
struct PrivateRuntime {
  int base_fd = -1;
  std::string name;
  FileId id;
  std::string path;
};

// Makes one in the first of `bases` that can hold it, named after
// `app_id`, with the record of this run in it.
Result<PrivateRuntime> make_private_runtime(std::string_view app_id,
                                            const std::vector<std::string>& bases);

// Removes the private runtime directories in `base` of this user's runs
// that `alive` says have ended; never `own`.
void remove_dead_private_runtimes(const std::string& base, std::string_view app_id,
                                  std::optional<FileId> own,
                                  const std::function<bool(long pid)>& alive);

}  // namespace shell::posix
