#pragma once
// The layout of the generated asset table: plain constant data, so the
// whole table lives in the executable's read-only section.
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets.hpp"

namespace mirovane::embed {

struct StoredEntry {
  std::string_view key;                // "/" + path inside dist
  std::span<const std::uint8_t> data;  // one Brotli stream
};

struct HashSource {
  shell::CspKind kind;
  std::string_view source;  // "'sha256-<Base64>'"
};

struct PageHashes {
  std::string_view page;  // asset key of an HTML page
  std::span<const HashSource> hashes;
};

struct AssetTable {
  std::span<const StoredEntry> entries;  // sorted by key
  std::span<const HashSource> global_hashes;
  std::span<const PageHashes> page_hashes;
};

// Defined by the generated source.
const AssetTable& generated_asset_table();

}  // namespace mirovane::embed
