// embed_assets DIST OUTPUT.cpp
//
// Turns the UI's build output into C++ source: one Brotli stream a file,
// keyed "/" + relative path, sorted by key so the same files always give the
// same source, plus the SHA-256 source expressions of every script. Fails,
// and so fails the build, when the directory is missing or empty, or when
// the entry page refers to a file that is not there: such a build would show
// a blank window.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/assets.hpp"

namespace fs = std::filesystem;

namespace {

struct Failure {
  std::string message;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string()};
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + path.string()};
  return data;
}

std::string compress(const std::string& content, const std::string& key) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only on overflow; empty input needs 1 byte
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data())))
    throw Failure{"Brotli compression failed for " + key};
  out.resize(size);

  // The table must hold exactly what dist holds.
  std::string check(content.size(), '\0');
  std::size_t check_size = check.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()),
                              &check_size, reinterpret_cast<std::uint8_t*>(check.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      check_size != content.size() || check != content)
    throw Failure{"Brotli round trip failed for " + key};
  return out;
}

std::string sha256_source(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr))
    throw Failure{"SHA-256 failed"};
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" +
         std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// ---- entry page references -------------------------------------------------

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
};

// Start tags of the page, enough of HTML's tokenizer for what a UI build
// writes: comments are skipped, attribute values may be quoted or bare.
std::vector<Tag> start_tags(std::string_view html) {
  std::vector<Tag> tags;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != html.npos) {
    if (html.substr(i, 4) == "<!--") {
      auto end = html.find("-->", i + 4);
      if (end == html.npos) break;
      i = end + 3;
      continue;
    }
    ++i;
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    Tag tag;
    while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/')
      tag.name += html[i++];
    tag.name = lower(tag.name);
    while (i < html.size() && html[i] != '>') {
      while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
      if (i >= html.size() || html[i] == '>') break;
      std::string name;
      while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
             html[i] != '/')
        name += html[i++];
      while (i < html.size() && is_space(html[i])) ++i;
      std::string value;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          char quote = html[i++];
          auto end = html.find(quote, i);
          if (end == html.npos) end = html.size();
          value = std::string(html.substr(i, end - i));
          i = end + 1;
        } else {
          while (i < html.size() && !is_space(html[i]) && html[i] != '>') value += html[i++];
        }
      }
      tag.attributes.emplace(lower(name), value);
    }
    tags.push_back(std::move(tag));
    // A script's text is not markup.
    if (tags.back().name == "script") {
      auto end = lower(html.substr(i)).find("</script");
      i = end == std::string::npos ? html.size() : i + end;
    }
  }
  return tags;
}

// The key a reference of the entry page (at the origin's root) asks for, or
// nothing when it points elsewhere (another origin, a data: URL, a fragment).
std::optional<std::string> referenced_key(std::string_view ref) {
  while (!ref.empty() && is_space(ref.front())) ref.remove_prefix(1);
  while (!ref.empty() && is_space(ref.back())) ref.remove_suffix(1);
  if (ref.empty() || ref.front() == '#' || ref.starts_with("//")) return std::nullopt;
  auto colon = ref.find(':');
  auto slash = ref.find('/');
  if (colon != ref.npos && (slash == ref.npos || colon < slash)) return std::nullopt;  // scheme
  ref = ref.substr(0, ref.find_first_of("?#"));
  // Decoded as the shell decodes request paths, so the check asks for the
  // very key the page will.
  std::string path = shell::decode_request_path(ref);
  if (path.starts_with("./")) path.erase(0, 2);
  if (!path.starts_with("/")) path.insert(0, "/");
  return path;
}

void check_entry_page(const std::map<std::string, std::string>& files) {
  auto page = files.find("/index.html");
  if (page == files.end())
    throw Failure{"the UI build output has no index.html: the window would stay blank"};
  std::vector<std::string> missing;
  for (const Tag& tag : start_tags(page->second)) {
    const char* attribute = tag.name == "script" ? "src" : tag.name == "link" ? "href" : nullptr;
    if (!attribute) continue;
    auto it = tag.attributes.find(attribute);
    if (it == tag.attributes.end()) continue;
    auto key = referenced_key(it->second);
    if (key && !files.contains(*key)) missing.push_back(it->second);
  }
  if (!missing.empty()) {
    std::string message = "index.html refers to files that the UI build output does not hold:";
    for (const auto& m : missing) message += " \"" + m + "\"";
    message += " (a stale or partial UI build? rebuild the UI)";
    throw Failure{message};
  }
}

// ---- generated source ------------------------------------------------------

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    bool plain = (c >= 0x20 && c < 0x7f) && c != '"' && c != '\\' && c != '?';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string generate(const std::map<std::string, std::string>& files) {
  std::ostringstream out;
  out << "// Generated by embed_assets from the UI build output. Do not edit.\n"
         "#include \"asset_table.hpp\"\n\n"
         "namespace mirovane::embed {\nnamespace {\n\n";
  std::vector<std::string> script_hashes;
  std::size_t index = 0;
  for (const auto& [key, content] : files) {  // std::map: sorted by key
    const std::string stored = compress(content, key);
    if (is_script(key)) script_hashes.push_back(sha256_source(content));
    out << "// " << cpp_string(key) << ": " << content.size() << " bytes, stored " << stored.size()
        << "\n";
    out << "constexpr std::uint8_t entry_" << index << "[] = {";
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (i % 20 == 0) out << "\n ";
      out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(stored[i])) << ',';
    }
    out << "\n};\n\n";
    ++index;
  }

  out << "constexpr StoredEntry entries[] = {\n";
  index = 0;
  for (const auto& [key, content] : files) {
    out << "    {" << cpp_string(key) << ", entry_" << index << "},\n";
    ++index;
  }
  out << "};\n\n";

  // A zero-length array is not C++; an empty list is a null span.
  if (!script_hashes.empty()) {
    out << "constexpr HashSource global_hashes[] = {\n";
    for (const auto& h : script_hashes)
      out << "    {shell::CspKind::Script, " << cpp_string(h) << "},\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n"
         "const AssetTable& generated_asset_table() {\n"
         "  static constexpr AssetTable table{entries, "
      << (script_hashes.empty() ? "{}" : "global_hashes")
      << ", {}};\n"
         "  return table;\n"
         "}\n\n"
         "}  // namespace mirovane::embed\n";
  return out.str();
}

// Rewrites the output only when it changes, so an unchanged UI compiles
// nothing.
void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old == text) return;
  }
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw Failure{"cannot write " + temp.string()};
  }
  fs::rename(temp, path, ec);
  if (ec) throw Failure{"cannot write " + path.string() + ": " + ec.message()};
}

std::map<std::string, std::string> read_dist(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec))
    throw Failure{"the UI build output " + dist.string() +
                  " is missing: build the UI first (npm run build)"};
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string key = "/" + fs::relative(it->path(), dist).generic_string();
    files.emplace(std::move(key), read_file(it->path()));
  }
  if (ec) throw Failure{"cannot list " + dist.string() + ": " + ec.message()};
  if (files.empty())
    throw Failure{"the UI build output " + dist.string() +
                  " is empty: build the UI first (npm run build)"};
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets DIST OUTPUT.cpp\n";
    return 2;
  }
  try {
    const auto files = read_dist(argv[1]);
    check_entry_page(files);
    write_if_changed(argv[2], generate(files));
  } catch (const Failure& failure) {
    std::cerr << "embed_assets: error: " << failure.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
