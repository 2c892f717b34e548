// What the process clears away when it ends: the fatal end, which runs no
// destructor, included.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/process_end.hpp"
#include "app/proc_text.hpp"
#include "kept_folders.hpp"
#include "run_folder.hpp"
#include "runtime_env.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ProcessEnd, KeptFoldersGoAtTheFatalEndAndForgottenOnesAreLeftToTheirOwner) {
  const fs::path base = fs::temp_directory_path() / ("process-end-" + std::to_string(getpid()));
  const fs::path kept = base / "kept", forgotten = base / "forgotten";
  fs::create_directories(kept);
  fs::create_directories(forgotten);
  // A file inside means that removing the folder has to take its contents too; a plain rmdir would
  // fail.
  std::ofstream(kept / "icon-1.png") << "picture";
  // The block runs in a child process, because fatal() ends the one it is called in. The parent's
  // own list of kept folders stays untouched, while the removal shows on the disk both share. The
  // hook has to be set before fatal(), since nothing after that call runs.
  EXPECT_EXIT(
      {
        shell::posix::keep_until_end(kept.string());
        shell::posix::keep_until_end(forgotten.string());
        shell::posix::forget_at_end(forgotten.string());
        shell::detail::set_end_of_process(shell::on_linux::end_of_process);
        shell::fatal("start-up failed");
      },
      ::testing::ExitedWithCode(101), "start-up failed");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(forgotten));
  fs::remove_all(base);
}

// A folder of the run's own is closed to others, named so that a later
// start tells whose it was, and goes with its files.
TEST(ProcessEnd, ARunFolderIsTheRunsAloneAndGoesWithItsFiles) {
  const fs::path base = fs::temp_directory_path() / ("run-folder-" + std::to_string(getpid()));
  fs::create_directories(base);
  // Declared outside the block so that the name outlives the folder object, whose destruction at
  // the closing brace is what removes the directory.
  std::string path;
  {
    auto folder = shell::posix::RunFolder::make(base.string(), "shell-tray-");
    ASSERT_TRUE(folder) << folder.error().message;
    path = folder->path();
    EXPECT_EQ(shell::run_of(fs::path(path).filename().string(), "shell-tray-"), getpid());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits; 0700 leaves
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(folder->file("icon-1.png")) << "picture";
    std::ofstream(folder->file("icon-2.png")) << "picture";
    folder->remove(folder->file("icon-1.png"));
    EXPECT_FALSE(fs::exists(folder->file("icon-1.png")));
    EXPECT_TRUE(fs::exists(folder->file("icon-2.png")));
  }
  EXPECT_FALSE(fs::exists(path));
  // The parent is not created on the way: a missing base is an error.
  EXPECT_FALSE(shell::posix::RunFolder::make((base / "missing").string(), "x-"));
  fs::remove_all(base);
}

}  // namespace
