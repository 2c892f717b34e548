// The call decoder, the argument readers and the answer's parts, over any
// text a page can send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/call_text.hpp"
#include "commands/command_args.hpp"
#include "fuzz_check.hpp"

using nlohmann::json;
namespace args = shell::args;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = shell::parse_call(text);

  // The answer is always valid JSON, whatever the id and the value hold.
  const json id = call ? call->id : json(nullptr);
  const json value = call ? call->args : json(text);
  const std::string reply = shell::reply_text(id, call.has_value(), value);
  FUZZ_CHECK(json::accept(reply));
  // A long answer goes in parts: together they are the answer, none is
  // longer than allowed, and none cuts into a UTF-8 sequence.
  const std::size_t max = 4 + (size ? data[0] : 0);
  for (std::string_view whole : {text, std::string_view(reply)}) {
    std::string joined;
    const auto parts = shell::reply_parts(whole, max);
    for (std::string_view part : parts) {
      FUZZ_CHECK(part.size() <= max);
      FUZZ_CHECK(!part.empty() || parts.size() == 1);
      if (fuzz::valid_utf8(whole)) FUZZ_CHECK(fuzz::valid_utf8(part));
      joined += part;
    }
    FUZZ_CHECK(joined == whole);
  }
  if (!call) {
    FUZZ_CHECK(call.error().message.starts_with("invalid call: "));
    return 0;
  }
  FUZZ_CHECK(call->id.is_number());
  FUZZ_CHECK(call->name.size() <= shell::kMaxNameBytes);

  const json& a = call->args;
  if (!args::expect_object(a)) return 0;
  // Every reader on every field the page chose to send.
  if (a.is_object()) {
    for (const auto& [key, _] : a.items()) {
      (void)args::text(a, key);
      (void)args::optional_text(a, key);
      (void)args::boolean(a, key);
      (void)args::optional_boolean(a, key);
      if (auto n = args::number(a, key, -1e6, 1e6)) FUZZ_CHECK(*n >= -1e6 && *n <= 1e6);
      (void)args::optional_number(a, key, 0, 1);
      if (auto n = args::integer(a, key, -5, 1LL << 53)) FUZZ_CHECK(*n >= -5 && *n <= (1LL << 53));
      (void)args::texts(a, key);
      if (auto i = args::id(a, key)) FUZZ_CHECK(*i != 0);
      (void)args::optional_id(a, key);
      if (auto b = args::bytes(a, key, 4096)) {
        FUZZ_CHECK(b->size() <= 4096);
        // Base64 goes there and back unchanged.
        const std::string encoded = args::base64(*b);
        auto back = args::from_base64(encoded, 4096);
        FUZZ_CHECK(back && *back == *b);
      }
    }
  }
  return 0;
}
