/*
 * Judges the runtime directory that was named, makes a private one where needed, and clears away
 * those of runs that have ended. Making one goes through the bases in turn: path length, the base
 * itself, a fresh name, a trial write and last the run record, with the reason for each base
 * passed over gathered into one error. The clearing relies on that record, so a directory without
 * a readable one stays.
 */
#include "private_runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace shell::posix {

namespace {

// In a private runtime directory: the process id of the run that made it.
constexpr const char* kRunRecord = ".run";

std::optional<std::string> base_fault(int fd) {
  std::string error;
  auto facts = facts_of(fd, &error);
  if (!facts) return error;
  return private_base_fault(*facts, geteuid());
}

void write_run_record(int base_fd, const std::string& name) {
  const int dir_fd = open_folder_at(base_fd, name.c_str());
  if (dir_fd < 0) return;
  // O_EXCL and O_NOFOLLOW make this fail if anything, a link included, already has the name.
  const int record = openat(dir_fd, kRunRecord, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (record >= 0) {
    const std::string pid = run_record_text(getpid());
    const bool whole = write(record, pid.data(), pid.size()) == ssize_t(pid.size());
    close(record);
    // A cut record names no run; none is read as none.
    if (!whole) unlinkat(dir_fd, kRunRecord, 0);
  }
  close(dir_fd);
}

}  // namespace

std::optional<std::string> runtime_dir_fault(const char* path) {
  std::optional<FolderFacts> facts;
  std::string error;
  if (path && path[0] == '/') {
    struct stat st;
    if (stat(path, &st) == 0) {
      facts = FolderFacts{S_ISDIR(st.st_mode), unsigned(st.st_uid), unsigned(st.st_mode & 07777)};
    } else {
      error = errno_text(errno);
    }
  }
  // The trial write is handed over as a function, so it happens only if the rule calls for it.
  return shell::runtime_dir_fault(path, facts, error, geteuid(), [&] { return write_fault(path); });
}

Result<PrivateRuntime> make_private_runtime(std::string_view app_id,
                                            const std::vector<std::string>& bases) {
  std::string faults;
  std::random_device random;
  for (const std::string& base : bases) {
    if (!faults.empty()) faults += "; ";
    // Checked before anything is made. The six X's are as long as the six digits used below, so
    // the length is that of the final path.
    if (!fits_sockets(base + "/" + std::string(app_id) + "-XXXXXX")) {
      faults += base + ": too long a path for sockets";
      continue;
    }
    if (!make_folders(base, 0700)) {
      faults += base + ": " + errno_text(errno);
      continue;
    }
    const int base_fd = open_folder(base.c_str());
    if (base_fd < 0) {
      faults += base + ": " + errno_text(errno);
      continue;
    }
    if (auto fault = base_fault(base_fd)) {
      close(base_fd);
      faults += base + ": " + *fault;
      continue;
    }
    std::string name;
    int made = -1;
    // Only a name already taken is worth another try; any other error ends the loop with errno
    // kept for the message.
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
      char suffix[8];
      // Padded to six hex digits, so 42 gives "00002a"; with the terminator that is 7 of the 8
      // bytes.
      std::snprintf(suffix, sizeof suffix, "%06x", unsigned(random() % 0xffffff));
      name = std::string(app_id) + "-" + suffix;
      made = mkdirat(base_fd, name.c_str(), 0700);
      if (made != 0 && errno != EEXIST) break;
    }
    if (made != 0) {
      faults += base + ": " + errno_text(errno);
      close(base_fd);
      continue;
    }
    const std::string dir = base + "/" + name;
    const int dir_fd = open_folder_at(base_fd, name.c_str());
    const auto id = dir_fd >= 0 ? id_of(dir_fd) : std::nullopt;
    if (dir_fd >= 0) close(dir_fd);
    if (!id) {
      faults += dir + ": " + errno_text(errno);
      close(base_fd);
      continue;
    }
    if (auto fault = write_fault(dir)) {
      // The directory was made just above and holds nothing yet, so a plain removal of the folder
      // is enough.
      unlinkat(base_fd, name.c_str(), AT_REMOVEDIR);
      close(base_fd);
      faults += dir + ": " + *fault;
      continue;
    }
    // Whose it is, for a later start to tell a killed run's leftover.
    write_run_record(base_fd, name);
    // The open base goes to the caller with the result; the failing paths above close it
    // themselves.
    return PrivateRuntime{base_fd, name, *id, dir};
  }
  return fail(faults);
}

void remove_dead_private_runtimes(const std::string& base, std::string_view app_id,
                                  std::optional<FileId> own,
                                  const std::function<bool(long pid)>& alive) {
  const int base_fd = open_folder(base.c_str());
  if (base_fd < 0) return;
  if (!base_fault(base_fd)) {
    const std::string prefix = std::string(app_id) + "-";
    for (const std::string& name : names_in(base_fd)) {
      // The dash in the prefix keeps the application "note" from matching "notes-00002a".
      if (!name.starts_with(prefix)) continue;
      const int dir = open_folder_at(base_fd, name.c_str());
      if (dir < 0) continue;
      struct stat st;
      const bool mine = fstat(dir, &st) == 0 && st.st_uid == geteuid() &&
                        !(own && FileId{st.st_dev, st.st_ino} == *own);
      std::optional<long> pid;
      if (const int record = openat(dir, kRunRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); record >= 0) {
        char text[32] = {};
        const ssize_t got = read(record, text, sizeof text - 1);
        if (got > 0) pid = parse_run_record(std::string_view(text, std::size_t(got)));
        close(record);
      }
      close(dir);
      // A directory whose record is not written yet gives no pid and is kept, so a run that is
      // just starting does not lose its own.
      if (mine && pid && !alive(*pid)) {
        // The identity seen above goes along, so the removal does nothing if the name now stands
        // for another folder.
        remove_folder_at(base_fd, name.c_str(), FileId{st.st_dev, st.st_ino});
      }
    }
  }
  close(base_fd);
}

}  // namespace shell::posix
