#pragma once
// The asset provider over the table compiled into the executable.
#include <memory>

#include "asset_table.hpp"
#include "shell/assets.hpp"

namespace mirovane {

namespace embed {

// Stateless: every look-up decompresses afresh into a buffer of its own, so
// any number of threads may use it at once.
class TableAssetProvider final : public shell::AssetProvider {
 public:
  explicit TableAssetProvider(AssetTable table) : table_(table) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override;
  std::vector<shell::CspHash> csp_hashes(std::string_view page_key) const override;

 private:
  AssetTable table_;
};

// One whole Brotli stream -> its content; nothing when the stream is
// corrupt, truncated or followed by other bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream);

}  // namespace embed

std::unique_ptr<shell::AssetProvider> embedded_assets();

// 32 x 32 RGBA, constant data.
shell::Icon default_window_icon();
// The same icon at 128 and 256 pixels as PNG files, constant data.
std::vector<std::span<const std::uint8_t>> window_icon_pngs();

}  // namespace mirovane
