// The long answers kept for the isolated world, under a small budget and
// small parts so that every turn is cheap: rooms reserved and kept, parts
// asked for with whatever numbers page script puts in them, documents
// changing with rooms on their way, all against a plain model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bridge/call_text.hpp"
#include "fuzz_check.hpp"

namespace {

double any_number(FuzzedDataProvider& in, std::uint64_t near) {
  static constexpr double kOdd[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    -0.0,
                                    -1,
                                    0.5,
                                    1.5,
                                    1e300,
                                    18446744073709551616.0};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.PickValueInArray(kOdd);
    case 1:
      return in.ConsumeFloatingPoint<double>();
    default:
      return double(in.ConsumeIntegralInRange<std::int64_t>(-1, std::int64_t(near) + 1));
  }
}

// Multi-byte characters, so that the cuts fall inside sequences unless moved.
std::string answer(FuzzedDataProvider& in, std::size_t most) {
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, most);
  const std::string unit = in.ConsumeBool() ? "\xea\xb0\x80" : "a\xf0\x9f\x98\x80";
  std::string text;
  while (text.size() < length) text += unit;
  return text;
}

struct Room {
  shell::LongReplies::Room room;
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint64_t budget = in.ConsumeIntegralInRange<std::uint64_t>(0, 400);
  const std::size_t part_bytes = in.ConsumeIntegralInRange<std::size_t>(4, 40);
  shell::LongReplies replies(budget, part_bytes);
  std::map<std::uint64_t, std::string> kept;  // the model
  std::vector<Room> on_the_way;
  std::uint64_t held = 0, next = 1;

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // an answer is made: room for it, or a refusal
        std::string text = answer(in, 160);
        const auto room = replies.reserve(text.size());
        const bool fits = held + text.size() <= budget && kept.size() + on_the_way.size() <
                                                              shell::kMaxLongRepliesPerView;
        FUZZ_CHECK(room.has_value() == fits);
        if (!room) {
          FUZZ_CHECK(room.error().message.starts_with("the answer ("));
          break;
        }
        held += text.size();
        on_the_way.push_back({*room, std::move(text)});
        break;
      }
      case 1: {  // one on its way arrives and is promised
        if (on_the_way.empty()) break;
        const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, on_the_way.size() - 1);
        Room r = std::move(on_the_way[i]);
        on_the_way.erase(on_the_way.begin() + std::ptrdiff_t(i));
        const std::size_t parts = shell::reply_parts(r.text, part_bytes).size();
        const auto ticket = replies.keep(r.room, r.text);
        FUZZ_CHECK(ticket && ticket->number == next && ticket->parts == parts);
        kept.emplace(next++, std::move(r.text));
        break;
      }
      case 4: {  // one on its way is given back unused
        if (on_the_way.empty()) break;
        const std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, on_the_way.size() - 1);
        replies.release(on_the_way[i].room);
        held -= on_the_way[i].text.size();
        on_the_way.erase(on_the_way.begin() + std::ptrdiff_t(i));
        break;
      }
      case 2: {  // the document changes: all goes, rooms on their way too
        replies.document_changed();
        kept.clear();
        for (Room& r : on_the_way) FUZZ_CHECK(!replies.keep(r.room, std::move(r.text)));
        on_the_way.clear();
        held = 0;
        break;
      }
      default: {  // the world asks for a part
        const double ticket = any_number(in, next), index = any_number(in, 8);
        const auto part = replies.part(ticket, index);
        const bool named = ticket >= 1 && ticket < double(next) && index >= 0;
        const auto it = named ? kept.find(std::uint64_t(ticket)) : kept.end();
        if (it == kept.end()) {
          FUZZ_CHECK(!part);
          break;
        }
        const auto parts = shell::reply_parts(it->second, part_bytes);
        if (!(index < double(parts.size()))) {
          FUZZ_CHECK(!part);
          break;
        }
        const std::size_t i = std::size_t(index);
        FUZZ_CHECK(part && *part == parts[i]);
        FUZZ_CHECK(part->size() <= part_bytes && fuzz::valid_utf8(*part));
        if (i + 1 == parts.size()) {
          held -= it->second.size();
          kept.erase(it);
        }
        break;
      }
    }
    FUZZ_CHECK(replies.bytes() == held);
  }
  // Every promised answer comes back whole, part by part, and is then gone.
  for (const auto& [number, text] : kept) {
    std::string joined;
    const std::size_t count = shell::reply_parts(text, part_bytes).size();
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
