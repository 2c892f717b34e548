/*
 * Tests the asset provider on two kinds of table. The fixture's small table mixes good and broken
 * Brotli streams to pin down look-up, listing, hashes and request fallbacks, while the
 * EmbeddedTable tests compare the built-in table with the UI output directory on disk. The
 * built-in window icon is checked as well. Fixture tests that need more entries append them to
 * entries_ and then ask provider() for a provider over the changed table.
 */
#include "asset_provider.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedded_dist_dir.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using mirovane::embed::AssetTable;
using mirovane::embed::HashSource;
using mirovane::embed::PageHashes;
using mirovane::embed::StoredEntry;
using mirovane::embed::TableAssetProvider;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Brotli streams made with libbrotlienc (quality 11).
const Bytes kHello = {0x0b, 0x06, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2c,
                      0x20, 0x77, 0x6f, 0x72, 0x6c, 0x64, 0x0a, 0x03};  // "hello, world\n"
// A one-byte stream that decodes to no content, unlike the fixture's "/nothing", which has no
// stored bytes at all.
const Bytes kEmpty = {0x06};                                            // ""
// 1 MiB + 17 bytes of "a": far beyond any first guess at the output size.
const Bytes kBig = {0x9b, 0x10, 0x00, 0x10, 0xf8, 0x25, 0xc2,
                    0xe2, 0xb1, 0x40, 0x40, 0xf9, 0xfe, 0x01};

// Owns the stored bytes and the table over them. Each broken buffer but the last is kHello with
// one defect, so a failing key points at the kind of damage that was let through.
class ProviderOverFixture : public ::testing::Test {
 protected:
  ProviderOverFixture() {
    hello_ = kHello;
    empty_ = kEmpty;
    big_ = kBig;
    corrupt_ = hello_;
    // Turns the first byte from 0x0b into 0x51 and leaves the rest intact.
    corrupt_[0] ^= 0x5a;  // the stream header
    trailing_ = hello_;
    trailing_.push_back('x');
    // Drops the final 0x03, so the input runs out before the stream is complete.
    truncated_ = Bytes(hello_.begin(), hello_.end() - 1);
    garbage_ = bytes("not a brotli stream at all");

    // Deliberately not in key order: the provider keeps table order.
    entries_ = {
        {"/z.txt", hello_},       {"/empty.txt", empty_},
        {"/big.bin", big_},       {"/corrupt", corrupt_},
        {"/trailing", trailing_}, {"/truncated", truncated_},
        {"/garbage", garbage_},   {"/nothing", std::span<const std::uint8_t>{}},
    };
  }

  // With the defaults the provider has no hashes, neither global ones nor any page's own.
  TableAssetProvider provider(std::span<const HashSource> global = {},
                              std::span<const PageHashes> pages = {}) const {
    return TableAssetProvider(AssetTable{entries_, global, pages});
  }

  // The entries hold spans into these buffers, so a buffer must not be resized or reassigned once
  // entries_ is filled.
  Bytes hello_, empty_, big_, corrupt_, trailing_, truncated_, garbage_;
  std::vector<StoredEntry> entries_;
};

TEST_F(ProviderOverFixture, DecompressesEachLookUpIntoItsOwnBuffer) {
  auto p = provider();
  p.setup();
  auto first = p.get("/z.txt");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, bytes("hello, world\n"));
  auto second = p.get("/z.txt");
  ASSERT_TRUE(second.has_value());
  // Both results are still alive here, so differing addresses prove separate buffers.
  EXPECT_NE(first->data(), second->data());

  auto empty = p.get("/empty.txt");
  ASSERT_TRUE(empty.has_value());  // an empty file is content, not a miss
  EXPECT_TRUE(empty->empty());

  auto big = p.get("/big.bin");
  ASSERT_TRUE(big.has_value());
  // 14 stored bytes have to grow to 1,048,593.
  EXPECT_TRUE(*big == Bytes(1024 * 1024 + 17, 'a'));
}

TEST_F(ProviderOverFixture, BrokenStreamsCountAsMissing) {
  auto p = provider();
  // The first five keys are in the table but their data does not decode; the other four are not in
  // it. "z.txt" and "/Z.TXT" show that a key must match exactly, with its leading slash and its
  // case.
  for (const char* key : {"/corrupt", "/trailing", "/truncated", "/garbage", "/nothing",
                          "/no-such-key", "", "z.txt", "/Z.TXT"}) {
    EXPECT_EQ(p.get(key), std::nullopt) << key;
  }
}

TEST_F(ProviderOverFixture, EntriesInTableOrderAsStored) {
  auto p = provider();
  auto listed = p.entries();
  ASSERT_EQ(listed.size(), entries_.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, entries_[i].key);
    // Equal addresses show that the listing hands out the stored, still compressed bytes without
    // copying them. Broken entries are listed too.
    EXPECT_EQ(listed[i].second.data(), entries_[i].data.data());
    EXPECT_EQ(listed[i].second.size(), entries_[i].data.size());
  }
}

TEST_F(ProviderOverFixture, HashesAreGlobalThenThePagesOwn) {
  const HashSource global[] = {{shell::CspKind::Script, "'sha256-global'"}};
  const HashSource page_list[] = {{shell::CspKind::Script, "'sha256-inline'"},
                                  {shell::CspKind::Style, "'sha256-style'"}};
  const PageHashes pages[] = {{"/page.html", page_list}};
  auto p = provider(global, pages);

  const std::vector<shell::CspHash> only_global = {{shell::CspKind::Script, "'sha256-global'"}};
  // Comparing vectors checks the order as well: the global hash comes first, then the page's two
  // in the order of its list.
  EXPECT_EQ(p.csp_hashes("/page.html"),
            (std::vector<shell::CspHash>{{shell::CspKind::Script, "'sha256-global'"},
                                         {shell::CspKind::Script, "'sha256-inline'"},
                                         {shell::CspKind::Style, "'sha256-style'"}}));
  EXPECT_EQ(p.csp_hashes("/index.html"), only_global);
  EXPECT_EQ(p.csp_hashes("/no-such-key"), only_global);
  EXPECT_TRUE(provider().csp_hashes("/page.html").empty());
}

// ---- the table built from the real UI output --------------------------------

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Works in both directions: the loop finds keys whose content differs from the file, and the final
// set comparison finds files without a key and keys without a file.
TEST(EmbeddedTable, HoldsExactlyTheUiBuildOutput) {
  const fs::path dist = MIROVANE_EMBEDDED_DIST_DIR;
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    // Gives the path the form of a table key: dist/assets/a.js becomes "/assets/a.js", with
    // forward slashes on every system.
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), dist).generic_string());
  }

  auto assets = mirovane::embedded_assets();
  assets->setup();
  std::vector<std::string> keys;
  std::size_t total_stored = 0, total_content = 0;
  for (const auto& [key, stored] : assets->entries()) {
    keys.emplace_back(key);
    auto content = assets->get(key);
    ASSERT_TRUE(content.has_value()) << key;
    // The leading slash has to go, since joining an absolute path would replace dist instead of
    // extending it.
    const std::string file = read(dist / std::string(key.substr(1)));
    EXPECT_EQ(std::string(content->begin(), content->end()), file) << key << " differs from dist";
    total_stored += stored.size();
    total_content += content->size();
  }
  // Only the sums are compared, because a very small file can grow when compressed: kHello takes
  // 17 bytes for 13 of content.
  EXPECT_LT(total_stored, total_content);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), on_disk);
}

TEST(EmbeddedTable, EntryPageFindsItsScriptAndStylesheet) {
  auto assets = mirovane::embedded_assets();
  auto page = assets->get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string html(page->begin(), page->end());

  // The delimiter "re" is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string. Group 1 is the address in the tag.
  const std::regex script(R"re(<script[^>]*\ssrc="([^"]+)")re");
  const std::regex style(R"re(<link[^>]*rel="stylesheet"[^>]*\shref="([^"]+)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, script)) << html;
  // Copied into a string of its own before the next search overwrites m.
  const std::string script_key = m[1];
  ASSERT_TRUE(std::regex_search(html, m, style)) << html;
  const std::string style_key = m[1];

  auto has = [&](std::string_view k) { return assets->get(k).has_value(); };
  // An address taken from the page must already be a key, so resolving it gives it back unchanged.
  EXPECT_EQ(shell::resolve_asset_key(script_key, has), script_key);
  EXPECT_EQ(shell::resolve_asset_key(style_key, has), style_key);
  EXPECT_EQ(shell::content_type_for(script_key), "text/javascript");
  EXPECT_EQ(shell::content_type_for(style_key), "text/css");
  EXPECT_EQ(shell::resolve_asset_key("/", has), "/index.html");
}

TEST(EmbeddedTable, OneScriptHashForEveryScriptOnEveryPage) {
  auto assets = mirovane::embedded_assets();
  std::size_t scripts = 0;
  for (const auto& [key, stored] : assets->entries())
    scripts += key.ends_with(".js") || key.ends_with(".mjs");
  ASSERT_GT(scripts, 0u);

  // A SHA-256 digest is 32 bytes, which Base64 writes as 43 characters and one "=".
  const std::regex form(R"('sha256-[A-Za-z0-9+/]{43}=')");
  // A key that does not exist and an empty one get as many hashes as the entry page, so the hashes
  // do not hang on the page asked for.
  for (const char* page : {"/index.html", "/assets/no-such.css", ""}) {
    auto hashes = assets->csp_hashes(page);
    ASSERT_EQ(hashes.size(), scripts) << page;
    for (const auto& h : hashes) {
      EXPECT_EQ(h.kind, shell::CspKind::Script);
      // 8 characters for the opening quote and "sha256-", 44 of Base64 and the closing quote make
      // 53.
      EXPECT_EQ(h.source.size(), 53u);
      EXPECT_TRUE(std::regex_match(h.source, form)) << h.source;
    }
  }
}

TEST(WindowIcon, IsA32By32RgbaPicture) {
  const shell::Icon icon = mirovane::default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 rows of 32 pixels with 4 bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), mirovane::default_window_icon().rgba.data());  // constant data
  // Artwork, not a blank: opaque centre, transparent corner.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  // The pixel at (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, and its alpha is byte 2115.
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  // Each pixel's red, green and blue are packed into one number; alpha is left out, so
  // transparency alone does not count as another colour.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < 4096; i += 4)
    colours.insert(icon.rgba[i] << 16 | icon.rgba[i + 1] << 8 | icon.rgba[i + 2]);
  EXPECT_GT(colours.size(), 2u);
}

}  // namespace

// A request is answered by the first candidate key whose entry decompresses:
// a broken entry counts as missing and the fallbacks go on.
TEST_F(ProviderOverFixture, RequestsSkipEntriesThatDoNotDecompress) {
  entries_.push_back({"/index.html", hello_});
  entries_.push_back({"/page.html", corrupt_});
  const TableAssetProvider assets = provider();
  // Looks at keys only, so it reports broken entries as present. Passing over them therefore
  // depends on the content failing to decode: "/page.html" is there but corrupt, and "/page" has
  // to end at "/index.html".
  auto has = [&](std::string_view key) {
    return std::ranges::any_of(entries_, [&](const auto& e) { return e.key == key; });
  };
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {{"/z.txt", "/z.txt"}, {"/page", "/index.html"}, {"/corrupt", "/index.html"}};
  for (const auto& c : cases) {
    auto found = shell::find_asset(c.path, assets, has);
    ASSERT_TRUE(found.has_value()) << c.path;
    EXPECT_EQ(found->key, c.key) << c.path;
    EXPECT_EQ(found->content, bytes("hello, world\n")) << c.path;
  }
  // Takes out "/page.html" and the good "/index.html". With a corrupt "/index.html" in their place
  // the last fallback fails too, and nothing is found.
  entries_.pop_back();
  entries_.pop_back();
  entries_.push_back({"/index.html", corrupt_});
  EXPECT_FALSE(shell::find_asset("/corrupt", provider(), has).has_value());
}
