/*
 * Serves the UI's files from a constant table of Brotli streams. A look-up finds the entry by key
 * and passes its stored bytes to decompress, whereas entries() hands out the streams still
 * compressed. The table is only read, and embedded_assets wraps the generated one in a provider.
 */
#include "asset_provider.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace mirovane {
namespace embed {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
  // The deleter frees the decoder on every return path below; the null arguments select Brotli's
  // default allocator.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Text compresses about four to one; start there and grow as needed.
  out.resize(std::max<std::size_t>(stream.size() * 4, 256));
  // The decoder advances next_in and lowers available_in, so both live outside the loop and each
  // turn resumes where the last stopped.
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;

  while (true) {
    // Worked out afresh each turn, because resize may move the buffer; only the offset `written`
    // stays valid.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the
        // build stored.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // A 100-byte stream holding 1000 bytes goes through buffers of 400, 800 and 1600 bytes,
        // then is cut to 1000.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> TableAssetProvider::get(std::string_view key) const {
  auto it = std::ranges::find(table_.entries, key, &StoredEntry::key);
  // An unknown key and a stream that fails to decompress give the caller the same empty result.
  if (it == table_.entries.end()) return std::nullopt;
  return decompress(it->data);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
TableAssetProvider::entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_.entries.size());
  // These are views into the table's arrays, not copies.
  for (const StoredEntry& entry : table_.entries) out.emplace_back(entry.key, entry.data);
  return out;
}

std::vector<shell::CspHash> TableAssetProvider::csp_hashes(std::string_view page_key) const {
  std::vector<shell::CspHash> out;
  for (const HashSource& h : table_.global_hashes) out.push_back({h.kind, std::string(h.source)});
  // A page without an entry of its own still gets the global hashes added above.
  auto page = std::ranges::find(table_.page_hashes, page_key, &PageHashes::page);
  if (page != table_.page_hashes.end()) {
    for (const HashSource& h : page->hashes) out.push_back({h.kind, std::string(h.source)});
  }
  return out;
}

}  // namespace embed

std::unique_ptr<shell::AssetProvider> embedded_assets() {
  return std::make_unique<embed::TableAssetProvider>(embed::generated_asset_table());
}

}  // namespace mirovane
