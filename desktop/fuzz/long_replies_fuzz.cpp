// The long answers kept for the isolated world, and its requests for their
// parts with whatever numbers page script puts in them, against a plain
// model of what is kept.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "call_text.hpp"
#include "fuzz_check.hpp"

namespace {

double any_number(FuzzedDataProvider& in) {
  static constexpr double kOdd[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    -0.0,
                                    -1,
                                    0.5,
                                    1.5,
                                    1e300,
                                    18446744073709551616.0};
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return in.PickValueInArray(kOdd);
    case 1:
      return double(in.ConsumeIntegralInRange<int>(-2, 12));
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

// Short or longer than one part, in multi-byte characters so that the cuts
// fall inside sequences unless they are moved.
std::string answer(FuzzedDataProvider& in) {
  const std::size_t length = in.ConsumeBool()
                                 ? in.ConsumeIntegralInRange<std::size_t>(0, 64)
                                 : in.ConsumeIntegralInRange<std::size_t>(
                                       shell::kMaxReplyPartBytes, 3 * shell::kMaxReplyPartBytes);
  const std::string unit = in.ConsumeBool() ? "\xea\xb0\x80" : "a\xf0\x9f\x98\x80";
  std::string text;
  text.reserve(length + unit.size());
  while (text.size() < length) text += unit;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  shell::LongReplies replies;
  std::map<std::uint64_t, std::string> kept;  // the model
  std::uint64_t next = 1;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      std::string text = answer(in);
      const auto ticket = replies.keep(text);
      FUZZ_CHECK(ticket.number == next);
      FUZZ_CHECK(ticket.parts == shell::reply_parts(text).size());
      if (kept.size() >= shell::LongReplies::kKept) kept.erase(kept.begin());
      kept.emplace(next++, std::move(text));
      continue;
    }
    const double ticket = any_number(in), index = any_number(in);
    const auto part = replies.part(ticket, index);
    // Only a kept answer's part, under its number, is handed out.
    const bool named = ticket >= 1 && ticket < double(next) && index >= 0;
    const auto it = named ? kept.find(std::uint64_t(ticket)) : kept.end();
    if (it == kept.end()) {
      FUZZ_CHECK(!part);
      continue;
    }
    const auto parts = shell::reply_parts(it->second);
    if (!(index < double(parts.size()))) {
      FUZZ_CHECK(!part);
      continue;
    }
    const std::size_t i = std::size_t(index);
    FUZZ_CHECK(part && *part == parts[i]);
    FUZZ_CHECK(part->size() <= shell::kMaxReplyPartBytes && fuzz::valid_utf8(*part));
    if (i + 1 == parts.size()) kept.erase(it);
  }
  // What is still kept comes back whole, part by part, and is then gone.
  for (const auto& [number, text] : kept) {
    std::string joined;
    const std::size_t count = shell::reply_parts(text).size();
    for (std::size_t i = 0; i < count; ++i) {
      auto part = replies.part(double(number), double(i));
      FUZZ_CHECK(part.has_value());
      joined += *part;
    }
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(!replies.part(double(number), 0));
  }
  return 0;
}
