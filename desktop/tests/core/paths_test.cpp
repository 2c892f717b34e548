/*
 * Checks the path functions by pairing input text with the exact text expected back. Working and
 * base directories are passed in as arguments, so the results do not depend on where the tests
 * run. Normalizing sets the rules for dots and slashes, and the results expected of joining,
 * resolving and confining a path follow the same rules. Confining differs in that it can fail, so
 * its result is unwrapped or tested for a value.
 */
#include "text/paths.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace paths = shell::paths;

TEST(Paths, Normalize) {
  // A ".." cancels the name before it; with none left it stays in a relative path and vanishes at
  // the root. So "a/../.." gives "..", while "/.." gives "/". A trailing slash survives, but a
  // trailing ".." leaves none.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//", "/"},
      {"/a//b///c", "/a/b/c"},
      {"a/./b", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a/../..", "../.."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/b/", "a/b/"},
      {"a/b/..", "a"},
      {"/a/./", "/a/"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(paths::normalize(in), out) << in;
}

TEST(Paths, JoinAndResolve) {
  using V = std::vector<std::string>;
  EXPECT_EQ(paths::join(V{}), ".");
  EXPECT_EQ(paths::join(V{"", ""}), ".");
  EXPECT_EQ(paths::join(V{"a", "b", "c"}), "a/b/c");
  // A later part with a leading slash does not start over: the parts make /a/b/../c, hence /a/c.
  EXPECT_EQ(paths::join(V{"/a/", "/b", "../c"}), "/a/c");
  EXPECT_EQ(paths::join(V{"a", "", "b/"}), "a/b/");

  EXPECT_EQ(paths::resolve(V{}, "/home/u"), "/home/u");
  EXPECT_EQ(paths::resolve(V{"a", "b"}, "/home/u"), "/home/u/a/b");
  // Unlike joining, resolving starts over at the last absolute part, so "a" and the working
  // directory are dropped.
  EXPECT_EQ(paths::resolve(V{"a", "/b", "c"}, "/home/u"), "/b/c");
  // Resolving also drops the trailing slash that joining keeps.
  EXPECT_EQ(paths::resolve(V{"/x/", "y/"}, "/home/u"), "/x/y");
  EXPECT_EQ(paths::resolve(V{"../../../.."}, "/home/u"), "/");
}

TEST(Paths, Split) {
  struct Case {
    std::string path, dirname, basename, extname;
  };
  // Trailing slashes are ignored before splitting, and a dot that opens the name starts no
  // extension.
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"a", ".", "a", ""},
      {"/", "/", "", ""},
      {"", ".", "", ""},
      {"/a", "/", "a", ""},
      {"a//b", "a", "b", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a.tar.gz", ".", "a.tar.gz", ".gz"},
      {"a.", ".", "a.", "."},
      {"dir.d/", ".", "dir.d", ".d"},
      {"..", ".", "..", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(paths::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(paths::extname(c.path), c.extname) << c.path;
  }
  EXPECT_EQ(paths::basename("/a/page.html", ".html"), "page");
  EXPECT_EQ(paths::basename("/a/.html", ".html"), ".html");  // never the whole name
  // The name ends in "html", not "htm", so nothing is cut.
  EXPECT_EQ(paths::basename("/a/page.html", "htm"), "page.html");
}

TEST(Paths, IsAbsolute) {
  EXPECT_TRUE(paths::is_absolute("/"));
  EXPECT_TRUE(paths::is_absolute("/a"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("a/b"));
  EXPECT_FALSE(paths::is_absolute("./a"));
}

TEST(Paths, UnderStaysInsideItsDirectory) {
  EXPECT_EQ(paths::under("/data/app", "logs/today.txt").value(), "/data/app/logs/today.txt");
  EXPECT_EQ(paths::under("/data/app", "a/../b").value(), "/data/app/b");
  EXPECT_EQ(paths::under("/data/app", "").value(), "/data/app");
  EXPECT_EQ(paths::under("/data/app", ".").value(), "/data/app");
  // What counts is where the path ends up: "a/../b" above stays inside, "a/../../x" climbs one
  // level out. An absolute path is refused too.
  for (const std::string bad : {"..", "../x", "a/../../x", "/etc/passwd", "./../../etc"}) {
    EXPECT_FALSE(paths::under("/data/app", bad).has_value()) << bad;
  }
}

}  // namespace
