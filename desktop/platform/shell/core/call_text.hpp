#pragma once
// The text form of a page call and of its answer, as the bridge carries
// them. Everything here is untrusted input from page script.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// The most of an answer's text handed to the engine at once: handing over
// a long text holds the event loop up for its whole length, so a longer
// answer goes in parts that the isolated world fetches one by one.
inline constexpr std::size_t kMaxReplyPartBytes = 1 << 20;

// `text` cut into pieces of at most `max` bytes (at least 4), never inside
// a UTF-8 sequence.
std::vector<std::string_view> reply_parts(std::string_view text,
                                          std::size_t max = kMaxReplyPartBytes);

// Answers too long to hand over at once, kept until the isolated world has
// fetched their last part. A world that never comes back for one (its
// document went) leaves it to be dropped by later ones. Main thread only.
class LongReplies {
 public:
  static constexpr std::size_t kKept = 8;

  struct Ticket {
    std::uint64_t number;
    std::size_t parts;
  };
  // Keeps `text`, dropping the oldest kept answer when full.
  Ticket keep(std::string text);
  // Part `index` of the answer under `ticket`, forgotten once its last part
  // is taken; nothing when that answer or part is not there. Both numbers
  // come from page script as it pleases.
  std::optional<std::string> part(double ticket, double index);

 private:
  std::map<std::uint64_t, std::string> texts_;
  std::uint64_t next_ = 1;
};

}  // namespace shell

namespace shell {

// The script that hands `event` to the page bridge, which fires it as a
// "shell-event" DOM event. The event goes in as a JSON string literal,
// never as code; text that is not UTF-8 (file names from the disk) goes
// with replacement characters rather than stopping the event.
std::string event_script(const nlohmann::json& event);

}  // namespace shell
