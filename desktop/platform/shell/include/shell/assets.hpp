#pragma once
// The content source of the application origin.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

enum class CspKind { Script, Style };

struct CspHash {
  CspKind kind;
  std::string source;  // "'sha256-<Base64>'"
  bool operator==(const CspHash&) const = default;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  // The decompressed content, in a buffer the caller owns; nothing for a
  // missing key or a stream that does not decompress.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry as stored, in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries()
      const = 0;
  virtual std::vector<CspHash> csp_hashes(std::string_view page_key) const = 0;
};

// A raw RGBA picture, rows top to bottom, no padding.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// Percent-escapes decoded as UTF-8; invalid sequences become U+FFFD.
std::string decode_request_path(std::string_view path);

// The request path of the application origin -> the key that answers it.
// Tries the path, path + ".html", path + "/index.html", then "index.html".
std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& has_key);

// What answers a request path: the key the rule above picks and its
// content, where an entry that does not decompress counts as missing.
struct FoundAsset {
  std::string key;
  std::vector<std::uint8_t> content;
};
std::optional<FoundAsset> find_asset(std::string_view request_path, const AssetProvider& assets,
                                     const std::function<bool(std::string_view)>& has_key);

// Content type by the key's extension.
std::string content_type_for(std::string_view key);

}  // namespace shell
