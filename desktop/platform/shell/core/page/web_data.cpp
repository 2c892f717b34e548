#include "page/web_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace shell {

namespace {

// mkdir -p, private to the user as the engine makes it.
int make_folders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// 0, or the errno of the step that failed.
int probe(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return ENOENT;
  if (int e = make_folders(folder)) return e;
  const std::string file = folder + "/.write-probe-" + std::to_string(getpid());
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // A few blocks' worth: a disk with less room than that is full for any
  // database the engine writes. The file systems a data folder lives on
  // reserve the room at write(), so no fsync: under a busy disk one waits
  // for the whole journal, and the first web view waits for this answer.
  static const char block[16384] = {};
  int error = 0;
  for (std::size_t done = 0; done < sizeof block && !error;) {
    const ssize_t n = write(fd, block + done, sizeof block - done);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    }
  }
  close(fd);
  unlink(file.c_str());
  return error;
}

}  // namespace

WebDataPlan plan_web_data(const std::string& folder) {
  const int error = probe(folder);
  if (!error) return {};
  return {false, "the data folder " + folder + " cannot take writes (" + std::error_code(error, std::generic_category()).message() +
                     "): this run's web data will not be kept"};
}

std::shared_future<WebDataPlan> plan_web_data_async(std::string folder) {
  std::packaged_task<WebDataPlan()> task([folder = std::move(folder)] {
    return plan_web_data(folder);
  });
  std::shared_future<WebDataPlan> answer = task.get_future().share();
  std::thread(std::move(task)).detach();
  return answer;
}

}  // namespace shell
