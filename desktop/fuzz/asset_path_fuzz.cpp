// A request path through the key rule and the decompression of what
// answers it. The input is the path, a NUL, then the stored Brotli stream
// of one entry of a small table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "asset_provider.hpp"
#include "fuzz_check.hpp"
#include "shell/assets.hpp"

namespace mirovane::embed {
// The fuzz target has no UI build; the table it serves is its own.
const AssetTable& generated_asset_table() {
  static const AssetTable table{};
  return table;
}
}  // namespace mirovane::embed

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  const std::string_view path = input.substr(0, cut);
  const std::string_view stream = cut == input.npos ? std::string_view() : input.substr(cut + 1);

  // "/%FF.bin" holds the fuzzed stream; the others a known one (empty input,
  // a valid stream of no bytes).
  static const std::uint8_t empty_stream[] = {0x3b};
  const std::array<mirovane::embed::StoredEntry, 3> entries{{
      {"/%FF.bin", {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}},
      {"/\xEF\xBF\xBD.bin", {empty_stream, sizeof empty_stream}},
      {"/index.html", {empty_stream, sizeof empty_stream}},
  }};
  const mirovane::embed::TableAssetProvider provider({entries, {}, {}});
  static const std::set<std::string, std::less<>> keys = {"/%FF.bin", "/\xEF\xBF\xBD.bin",
                                                          "/index.html"};


  // Whatever the escapes, the decoded path is UTF-8.
  FUZZ_CHECK(fuzz::valid_utf8(shell::decode_request_path(path)));

  auto found =
      shell::find_asset(path, provider, [](std::string_view k) { return keys.contains(k); });
  // The entry page always answers: it decompresses.
  FUZZ_CHECK(found.has_value());
  FUZZ_CHECK(keys.contains(found->key));
  FUZZ_CHECK(found->key == "/index.html" || found->key.starts_with("/"));
  if (found->key != "/%FF.bin") FUZZ_CHECK(found->content.empty());

  (void)mirovane::embed::decompress(
      {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  (void)shell::content_type_for(path);
  return 0;
}
