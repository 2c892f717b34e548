/*
 * Maps a request path to a key of the asset table and returns that key with the asset's bytes. The
 * path is decoded, then tried as a short series of keys that ends at the entry page. find_asset
 * runs the same search but loads the bytes inside the test, so a key whose content cannot be had
 * is passed over for the next candidate.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>

#include "shell/text.hpp"

namespace shell {
namespace {

// Malformed escapes stay as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      // A failed pair moves on by one character, not three, so "%%41" gives "%A". Decoded output
      // is not scanned again: "%2541" gives "%41".
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Escapes go first because one character may span several: "%C3%A9" is a single two-byte sequence,
// valid UTF-8 once both bytes are joined.
std::string decode_request_path(std::string_view path) { return utf8_lossy(percent_decode(path)); }

std::optional<FoundAsset> find_asset(std::string_view request_path, const AssetProvider& assets,
                                     const std::function<bool(std::string_view)>& has_key) {
  std::optional<std::vector<std::uint8_t>> content;
  auto key = resolve_asset_key(request_path, [&](std::string_view k) {
    if (!has_key(k)) return false;
    content = assets.get(k);
    return content.has_value();
  });
  if (!key || !content) return std::nullopt;
  return FoundAsset{std::move(*key), std::move(*content)};
}

std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& has_key) {
  // "/docs/" becomes "/docs" and is tried as "/docs", "/docs.html" and "/docs/index.html", in that
  // order. One slash is dropped, before decoding, so a final "%2F" is kept.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  const std::string path = decode_request_path(request_path);

  std::string relative;
  if (path.empty()) {
    relative = "index.html";
  } else {
    relative = path.front() == '/' ? path.substr(1) : path;
  }

  // A decoded NUL can never name a file of the table, and a look-up that
  // goes through C strings would stop at it and answer for another key.
  const bool usable = relative.find('\0') == std::string::npos;
  if (usable) {
    for (const std::string& candidate : {relative, relative + ".html", relative + "/index.html"}) {
      std::string key = "/" + candidate;
      if (has_key(key)) return key;
    }
  }
  // A path that matches nothing, such as "/settings/7", gets the entry page. The caller sees
  // "/index.html" as the key, not the path asked for.
  std::string entry = "/index.html";
  if (has_key(entry)) return entry;
  return std::nullopt;
}

std::string content_type_for(std::string_view key) {
  std::string_view name = key.substr(key.rfind('/') == key.npos ? 0 : key.rfind('/') + 1);
  auto dot = name.rfind('.');
  // Looking at the last segment alone keeps a dot in a directory name from counting:
  // "/v1.2/readme" has no extension, and neither has "/.html".
  if (dot == name.npos || dot == 0) return "application/octet-stream";
  const std::string ext = ascii_lower(name.substr(dot + 1));

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> types{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},        {"xml", "application/xml"},
      {"wasm", "application/wasm"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"avif", "image/avif"},
      {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},
  }};
  for (const auto& [extension, type] : types) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace shell
