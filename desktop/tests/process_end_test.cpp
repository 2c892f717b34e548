// What the process clears away when it ends: the fatal end, which runs no
// destructor, included.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "process_end.hpp"
#include "kept_folders.hpp"
#include "runtime_env.hpp"
#include "shell/app.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ProcessEnd, KeptFoldersGoAtTheFatalEndAndForgottenOnesAreLeftToTheirOwner) {
  const fs::path base = fs::temp_directory_path() / ("process-end-" + std::to_string(getpid()));
  const fs::path kept = base / "kept", forgotten = base / "forgotten";
  fs::create_directories(kept);
  fs::create_directories(forgotten);
  std::ofstream(kept / "icon-1.png") << "picture";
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

}  // namespace
