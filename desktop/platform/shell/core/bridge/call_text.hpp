#pragma once
// The text form of a page call and of its answer, as the bridge carries
// them. Everything here is untrusted input from page script.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/budgets.hpp"
#include "shell/result.hpp"

namespace shell {

inline constexpr std::size_t kMaxCallChars = 1 << 20;  // per call, as sent
inline constexpr std::size_t kMaxCallDepth = 64;       // nesting of the arguments
inline constexpr std::size_t kMaxNameBytes = 256;
// The script message handler the isolated world posts calls to.
inline constexpr const char* kBridgeHandler = "shell";

struct ParsedCall {
  nlohmann::json id;  // the page's own number for the call
  std::string name;
  nlohmann::json args;
};

// {"id": number, "name": string, "args": any JSON}, within the limits above.
Result<ParsedCall> parse_call(std::string_view text);

// {"id": id, "ok": true, "value": v} or {"id": id, "ok": false, "error": text}.
// Text that is not valid UTF-8 is carried with replacement characters.
std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value);

// The most of an answer's text given to the engine at once: giving it
// a long text holds the event loop up for its whole length, so a longer
// answer goes in parts that the isolated world fetches one by one.
inline constexpr std::size_t kMaxReplyPartBytes = 1 << 20;

// `text` cut into pieces of at most `max` bytes (at least 4), never inside
// a UTF-8 sequence.
std::vector<std::string_view> reply_parts(std::string_view text,
                                          std::size_t max = kMaxReplyPartBytes);

// The bytes of long answers that one web view's page may have waiting to be
// read, the ones on their way to it included. The largest answer a command
// gives is a picture's pixels (image.rgba): the largest picture the image
// bounds allow, 4096 x 4096 RGBA, is 64 MiB, 85.3 MiB as Base64 text. Two
// of those, rounded up, let the page read one while the next is made; a
// page that asks for more at once is refused rather than handed a promise
// that a later answer would break.
inline constexpr std::uint64_t kMaxLongReplyBytesPerView = 192ull << 20;
inline constexpr std::size_t kMaxLongRepliesPerView = 1024;

// Answers too long to send at once, kept for one web view until its
// isolated world has fetched their last part, or its document goes (its
// world can no longer come back for them). Kept answers stay until then:
// an answer that would pass the budget is refused before it is promised.
// Safe to use from any thread.
class LongReplies {
 public:
  explicit LongReplies(std::uint64_t max_bytes = kMaxLongReplyBytesPerView,
                       std::size_t part_bytes = kMaxReplyPartBytes);

  struct Ticket {
    std::uint64_t number;
    std::size_t parts;
  };
  // Room for an answer of `bytes`, taken on the thread that made it,
  // before it travels to the main thread; refused with a text that says
  // so. A room is for the current document only.
  struct Room {
    std::uint64_t document;
    std::uint64_t bytes;
  };
  Result<Room> reserve(std::uint64_t bytes);
  // Gives a room back unused.
  void release(Room room);
  // Keeps `text` (of the size reserved) under a new ticket; nothing when
  // its document has gone meanwhile, which frees the room.
  std::optional<Ticket> keep(Room room, std::string text);
  // Part `index` of the answer under `ticket`, forgotten once its last part
  // is taken; nothing when that answer or part is not there. Both numbers
  // come from page script as it pleases.
  std::optional<std::string> part(double ticket, double index);
  // The web view shows a new document: what the one before did not read
  // goes, and rooms taken for it are no longer kept.
  void document_changed();

  std::size_t part_bytes() const { return part_bytes_; }
  // What is kept and reserved now.
  std::uint64_t bytes() const;

 private:
  const std::size_t part_bytes_;
  Budget budget_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::string> texts_;
  std::uint64_t next_ = 1;
  std::uint64_t document_ = 0;
};

}  // namespace shell

namespace shell {

// The script that hands `event` to the page bridge, which fires it as a
// "shell-event" DOM event. The event goes in as a JSON string literal,
// never as code; text that is not UTF-8 (file names from the disk) goes
// with replacement characters rather than stopping the event.
std::string event_script(const nlohmann::json& event);

}  // namespace shell
