/*
 * Checks how a request path becomes the key of an embedded asset, and which content type a key
 * gets. The path is percent-decoded and repaired to valid UTF-8, then looked up as it is and with
 * the page-style endings ".html" and "/index.html"; if nothing is found, the answer is the entry
 * page, or no key where the set has no entry page. The resolver sees the assets only through a
 * look-up function, so each test can supply its own set of keys.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/assets.hpp"

namespace {

// The transparent std::less<> lets contains take the resolver's string_view without building a
// string. The U+FFFD and "%zz" keys exist so that the repaired and the undecoded forms can be told
// from the fallback to the entry page.
const std::set<std::string, std::less<>> kKeys = {
    "/index.html",       "/assets/index-B8fyTqqw.js", "/assets/index-Cejxq9Ac.css",
    "/about.html",       "/docs/index.html",          "/caf\xC3\xA9.txt",
    "/\xEF\xBF\xBD.txt",  // U+FFFD
    "/%zz.txt",
};

struct Case {
  std::string path;
  // Empty would mean that no asset answers the path; each row below expects a key because kKeys
  // holds the entry page.
  std::optional<std::string> key;
};

std::optional<std::string> resolve(std::string_view path,
                                   const std::set<std::string, std::less<>>& keys) {
  return shell::resolve_asset_key(path, [&](std::string_view k) { return keys.contains(k); });
}

TEST(AssetKey, RequestPathsToKeys) {
  const Case cases[] = {
      // The entry page.
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/index", "/index.html"},  // through ".html"
      // Files by their keys and the two directory-style fallbacks.
      {"/assets/index-B8fyTqqw.js", "/assets/index-B8fyTqqw.js"},
      {"/assets/index-Cejxq9Ac.css", "/assets/index-Cejxq9Ac.css"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"assets/index-B8fyTqqw.js", "/assets/index-B8fyTqqw.js"},  // no leading "/"
      // Escapes are decoded before the look-up.
      {"/assets/index%2DB8fyTqqw.js", "/assets/index-B8fyTqqw.js"},
      {"/assets%2Findex-B8fyTqqw.js", "/assets/index-B8fyTqqw.js"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
      {"/caf%c3%a9.txt", "/caf\xC3\xA9.txt"},
      // Malformed escapes stay as written; invalid UTF-8 becomes U+FFFD.
      {"/%zz.txt", "/%zz.txt"},
      {"/%C3.txt", "/\xEF\xBF\xBD.txt"},
      {"/\xC3.txt", "/\xEF\xBF\xBD.txt"},
      {"/%F0%9F.txt", "/\xEF\xBF\xBD.txt"},  // a truncated sequence is one U+FFFD
      {"/%zz", "/index.html"},
      {"/%C3", "/index.html"},
      {"/%", "/index.html"},
      {"/%4", "/index.html"},
      // Anything else is the entry page, never an error.
      {"/assets/index-B8fyTqqX.js", "/index.html"},
      {"/Index.html", "/index.html"},
      {"/..%2F..%2Fetc%2Fpasswd", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve(c.path, kKeys), c.key);
  }
}

TEST(AssetKey, SurrogatesAndOverlongFormsAreReplaced) {
  const std::set<std::string, std::less<>> keys = {
      "/index.html",
      "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
      "/\xEF\xBF\xBD\xEF\xBF\xBD",
  };
  // The surrogate's three bytes ED A0 80 become three replacement characters and the overlong C0
  // AF becomes two, one for each byte. A truncated but otherwise valid start, such as F0 9F in the
  // table above, becomes just one.
  EXPECT_EQ(resolve("/%ED%A0%80", keys), "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(resolve("/%C0%AF", keys), "/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AssetKey, DecodedNulNeverReachesTheLookUp) {
  // A look-up that goes through C strings would read "/index.html%00.js"
  // as "/index.html" and answer for a key it does not hold.
  std::vector<std::string> asked;
  // The %00 decodes to a NUL inside the name. The look-up records each key it is asked for, so the
  // test can inspect the questions as well as the final answer.
  auto key = shell::resolve_asset_key("/index.html%00.js", [&](std::string_view k) {
    asked.emplace_back(k);
    // Going through c_str() cuts the key at its first NUL on purpose, imitating a look-up built on
    // C strings.
    return kKeys.contains(std::string(k).c_str());
  });
  EXPECT_EQ(key, "/index.html");
  for (const auto& k : asked) EXPECT_EQ(k.find('\0'), std::string::npos);
}

TEST(AssetKey, NothingWithoutAnEntryPage) {
  // "/docs/index.html" serves its own directory but is not the entry page: only "/index.html" at
  // the root is the last resort, so without it unmatched paths give nullopt.
  const std::set<std::string, std::less<>> keys = {"/app.js", "/docs/index.html"};
  EXPECT_EQ(resolve("/app.js", keys), "/app.js");
  EXPECT_EQ(resolve("/docs", keys), "/docs/index.html");
  EXPECT_EQ(resolve("/", keys), std::nullopt);
  EXPECT_EQ(resolve("/index.html", keys), std::nullopt);
  EXPECT_EQ(resolve("/missing", keys), std::nullopt);
  EXPECT_EQ(resolve("/%00", keys), std::nullopt);
}

TEST(AssetKey, ContentTypes) {
  struct TypeCase {
    std::string key, type;
  };
  // Only the last extension of the final path segment counts, whatever its case. "/archive.tar.gz"
  // is therefore judged by "gz", and the dot in "/dir.js/file" belongs to a directory. Names
  // without a known extension get the generic binary type.
  const TypeCase cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B8fyTqqw.js", "text/javascript"},
      {"/assets/worker.mjs", "text/javascript"},
      {"/assets/index-Cejxq9Ac.css", "text/css"},
      {"/INDEX.HTML", "text/html"},
      {"/logo.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/photo.jpeg", "image/jpeg"},
      {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/app.wasm", "application/wasm"},
      {"/LICENSE", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      // A dot-file's name is all name, even when it reads as an extension.
      {"/.js", "application/octet-stream"},
      {"/assets/.css", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/file.", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
  }
}

}  // namespace

namespace {

TEST(AssetKey, MalformedEscapesFallBackToTheEntryPage) {
  // Repair alone does not produce a match: "/%ff%fe" becomes two U+FFFD, while kKeys holds only
  // one followed by ".txt".
  for (const char* path : {"/%ff%fe", "/%00", "/%e2%82", "/a%ZZ", "/%"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve(path, kKeys), "/index.html");
  }
}

}  // namespace
