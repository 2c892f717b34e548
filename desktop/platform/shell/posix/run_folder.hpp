#pragma once
// A folder of this run's own (a tray icon's pictures): closed to other
// users, named after the run so that a later start can tell a killed
// run's leftover (run_of), kept until the end, the fatal one included.
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell::posix {

class RunFolder {
 public:
  // Makes one in `parent`, named `prefix`, this process's id, "-" and more.
  static Result<RunFolder> make(const std::string& parent, const std::string& prefix);
  RunFolder() = default;
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  // Goes with the files it holds.
  ~RunFolder();

  const std::string& path() const { return path_; }
  // A file's path in it, for a new file `name`.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Removes a file made in it.
  void remove(const std::string& file_path) const;

 private:
  void drop();
  std::string path_;
};

}  // namespace shell::posix
