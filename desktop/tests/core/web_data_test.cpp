// Whether this run's web data is kept: a real write in the data folder
// decides. A full disk or a read-only mount is in the end-to-end tests.
#include "page/web_data.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory of its own, so a probe file or folder left by one test cannot
// change the result of another.
class WebData : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/web-data-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(WebData, AFolderThatTakesWritesIsKeptAndMadeWhenMissingWithNothingLeftBehind) {
  // The order matters: root must be checked while it is still empty, because the second round
  // makes app.example inside it.
  for (const fs::path& folder : {root, root / "app.example" / "webview"}) {
    SCOPED_TRACE(folder.string());
    const auto plan = shell::plan_web_data(folder.string());
    EXPECT_TRUE(plan.keep);
    EXPECT_EQ(plan.note, "");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // The parent folder was made on the way to webview, and it too must be open to its owner alone
  // (0700).
  EXPECT_EQ(fs::status(root / "app.example").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(shell::plan_web_data_async(root.string()).get().keep);
}

TEST_F(WebData, OneThatCannotBeWrittenIsNotKeptAndTheLineSaysWhy) {
  // A plain file used as a parent folder fails for every user, root included, which permission
  // bits would not.
  std::ofstream(root / "file") << "x";
  struct Case {
    std::string folder, note;
  };
  const Case cases[] = {
      {(root / "file" / "webview").string(),
       "the data folder " + (root / "file" / "webview").string() +
           " cannot take writes (Not a directory): this run's web data will not be kept"},
      {"", "the data folder  cannot take writes (No such file or directory): this run's web data "
           "will not be kept"},
      {"relative/webview", "the data folder relative/webview cannot take writes (No such file or "
                           "directory): this run's web data will not be kept"},
  };
  for (const Case& c : cases) {
    const auto plan = shell::plan_web_data(c.folder);
    EXPECT_FALSE(plan.keep) << c.folder;
    EXPECT_EQ(plan.note, c.note);
  }
  // The probe never follows a planted link to write elsewhere.
  fs::create_directory(root / "data");
  // The link must carry the probe's exact name, process id included, or the probe would miss it
  // and succeed. Its target does not exist, so a write through the link would show up as a new
  // file.
  fs::create_symlink(root / "elsewhere", root / "data" / (".write-probe-" + std::to_string(getpid())));
  EXPECT_FALSE(shell::plan_web_data((root / "data").string()).keep);
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

}  // namespace
