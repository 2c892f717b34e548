/*
 * Turns the JSON arguments of a command call into checked C++ values, and reports a failure as an
 * error text that names the argument. The mandatory readers fetch their value through required(),
 * which treats an absent and a null value alike. The optional ones look with find() first and hand
 * over to the mandatory reader only when something is there, so a value of the wrong type is still
 * an error and not an empty result. The Base64 pair at the end shares one alphabet for both
 * directions, and bytes() relies on its decoder.
 */
#include "commands/command_args.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace shell::args {

namespace {

std::string quoted(std::string_view key) { return "argument '" + std::string(key) + "'"; }

// The pointer leads into `args`, so it is good only as long as the caller keeps `args` alive and
// unchanged.
Result<const json*> required(const json& args, std::string_view key) {
  if (auto r = expect_object(args); !r) return std::unexpected(r.error());
  const json* v = find(args, key);
  if (!v) return fail(quoted(key) + " is missing");
  return v;
}

// Whole values go through an integer so that a limit in an error text reads "32767" and not
// "32767.0"; 0.5 stays "0.5". The bound of 1e15 also keeps the cast within what an int64 can hold.
std::string format_number(double v) {
  json j = v;
  if (std::floor(v) == v && std::fabs(v) < 1e15) j = std::int64_t(v);
  return j.dump();
}

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

Result<> expect_object(const json& args) {
  if (args.is_null() || args.is_object()) return {};
  return fail("the arguments must be an object");
}

const json* find(const json& args, std::string_view key) {
  // A value that is not an object gives nothing here, just like an absent key. Readers that must
  // tell the two apart call expect_object() first.
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> text(const json& args, std::string_view key) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return fail(quoted(key) + " must be a string");
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const json& args, std::string_view key) {
  // Without this check an array passed as the arguments would count as "not given", since find()
  // returns nullptr for it.
  if (auto r = expect_object(args); !r) return std::unexpected(r.error());
  if (!find(args, key)) return std::optional<std::string>();
  auto t = text(args, key);
  if (!t) return std::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<bool> boolean(const json& args, std::string_view key) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return fail(quoted(key) + " must be true or false");
  return (*v)->get<bool>();
}

Result<std::optional<bool>> optional_boolean(const json& args, std::string_view key) {
  if (auto r = expect_object(args); !r) return std::unexpected(r.error());
  if (!find(args, key)) return std::optional<bool>();
  auto b = boolean(args, key);
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

Result<double> number(const json& args, std::string_view key, double min, double max) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return fail(quoted(key) + " must be a number");
  const double d = (*v)->get<double>();
  // NaN compares false with both limits, so only the isfinite test catches it.
  if (!std::isfinite(d) || d < min || d > max) {
    return fail(quoted(key) + " must lie between " + format_number(min) + " and " +
                format_number(max));
  }
  return d;
}

Result<std::optional<double>> optional_number(const json& args, std::string_view key, double min,
                                              double max) {
  if (auto r = expect_object(args); !r) return std::unexpected(r.error());
  if (!find(args, key)) return std::optional<double>();
  auto n = number(args, key, min, max);
  if (!n) return std::unexpected(n.error());
  return std::optional<double>(*n);
}

Result<std::int64_t> integer(const json& args, std::string_view key, std::int64_t min,
                             std::int64_t max) {
  auto n = number(args, key, double(min), double(max));
  if (!n) return std::unexpected(n.error());
  if (std::floor(*n) != *n) return fail(quoted(key) + " must be a whole number");
  return std::int64_t(*n);
}

// One item that is not a string refuses the whole array; an empty array gives an empty list.
Result<std::vector<std::string>> texts(const json& args, std::string_view key) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return fail(quoted(key) + " must be an array of strings");
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const json& item : **v) {
    if (!item.is_string()) return fail(quoted(key) + " must be an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<ResourceTable::Id> id(const json& args, std::string_view key) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  return resource_id(**v, quoted(key));
}

Result<std::optional<ResourceTable::Id>> optional_id(const json& args, std::string_view key) {
  if (auto r = expect_object(args); !r) return std::unexpected(r.error());
  if (!find(args, key)) return std::optional<ResourceTable::Id>();
  auto i = id(args, key);
  if (!i) return std::unexpected(i.error());
  return std::optional<ResourceTable::Id>(*i);
}

Result<std::vector<std::uint8_t>> bytes(const json& args, std::string_view key,
                                        std::size_t max_bytes) {
  auto v = required(args, key);
  if (!v) return std::unexpected(v.error());
  const std::string too_long =
      quoted(key) + " holds more than " + std::to_string(max_bytes) + " bytes";
  if ((*v)->is_string()) {
    // A reference, so that a long text is not copied before its length is checked.
    const auto& s = (*v)->get_ref<const std::string&>();
    // The padding takes off at most two bytes.
    if (s.size() / 4 * 3 > max_bytes + 2) return fail(too_long);
    // Decoded without a limit, so that a failure here can only mean bad Base64; the length gets
    // its own message below. With a limit of 4, 12 characters (9 bytes) are refused before
    // decoding, while 8 unpadded ones (6 bytes) pass the rough test and are caught by the exact
    // one.
    auto decoded = from_base64(s, std::numeric_limits<std::size_t>::max());
    if (!decoded) return fail(quoted(key) + " is not valid Base64");
    if (decoded->size() > max_bytes) return fail(too_long);
    return std::move(*decoded);
  }
  if ((*v)->is_array()) {
    // Checked before the reserve, so the limit also bounds the memory taken.
    if ((*v)->size() > max_bytes) return fail(too_long);
    std::vector<std::uint8_t> out;
    out.reserve((*v)->size());
    for (const json& b : **v) {
      // Unlike integer(), this refuses 1.0, because a JSON float is no integer type here.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
        return fail(quoted(key) + " must hold whole numbers from 0 to 255");
      }
      out.push_back(std::uint8_t(b.get<std::int64_t>()));
    }
    return out;
  }
  return fail(quoted(key) + " must be Base64 text or an array of byte values");
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits: 1, 2, 3 becomes 0, 16, 8,
// 3, or "AQID". The output length is known beforehand, four characters for each group of three
// bytes begun.
std::string base64(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over. The missing ones count as zero bits and '=' fills the group
  // up: 1 gives "AQ==", and 1, 2 gives "AQI=".
  if (const std::size_t rest = data.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(data[i]) << 16;
    if (rest == 2) n |= std::uint32_t(data[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text, std::size_t max_bytes) {
  // The alphabet turned round: character to digit, -1 for everything else, '=' included. It is
  // built on the first call, and the language makes that safe when several threads arrive at once.
  static const std::array<int, 256> value = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
      v[static_cast<unsigned char>(kAlphabet[i])] = int(i);
    return v;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    ++padding;
    // The length is a multiple of four here, so a text that is not empty has a character at size -
    // 2.
    if (text[text.size() - 2] == '=') ++padding;
  }
  const std::size_t size = text.size() / 4 * 3 - padding;
  if (size > max_bytes) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int d = value[static_cast<unsigned char>(c)];
      // '=' counts as a zero digit only in the padding at the very end. In "A=QI" or in an earlier
      // group it keeps its -1 and the text is refused.
      if (c == '=' && i + 4 == text.size() && k >= 4 - padding) d = 0;
      if (d < 0) return std::nullopt;
      n = (n << 6) | std::uint32_t(d);
    }
    // A group yields at least one byte, as the padding is two at most. The size tests drop the
    // bytes that stand for padding: "AQ==" has size 1, so only the 1 is stored.
    out.push_back(std::uint8_t(n >> 16));
    if (out.size() < size) out.push_back(std::uint8_t(n >> 8));
    if (out.size() < size) out.push_back(std::uint8_t(n));
  }
  return out;
}

}  // namespace shell::args
