#include "bridge/call_text.hpp"

#include <algorithm>

namespace shell {

namespace {

// Deepest nesting of arrays and objects, outside strings; stops early once
// past the limit so a hostile text costs one linear pass at most.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0)
      --depth;
  }
  return deepest;
}

}  // namespace

Result<ParsedCall> parse_call(std::string_view text) {
  if (text.size() > kMaxCallChars * 3) {  // UTF-8 of the largest allowed text
    return fail("invalid call: the call is larger than " + std::to_string(kMaxCallChars) +
                " characters");
  }
  // The call object itself adds one level.
  if (nesting_depth(text, kMaxCallDepth + 1) > kMaxCallDepth + 1) {
    return fail("invalid call: the arguments are nested deeper than " +
                std::to_string(kMaxCallDepth) + " levels");
  }
  nlohmann::json call = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (call.is_discarded()) {
    return fail("invalid call: the call is not valid JSON in UTF-8");
  }
  if (!call.is_object()) return fail("invalid call: the call must be an object");
  auto id = call.find("id");
  if (id == call.end() || !id->is_number()) return fail("invalid call: the call has no number");
  auto name = call.find("name");
  if (name == call.end() || !name->is_string()) {
    return fail("invalid call: the command name must be a string");
  }
  const auto& name_text = name->get_ref<const std::string&>();
  if (name_text.size() > kMaxNameBytes) {
    return fail("invalid call: the command name is longer than " + std::to_string(kMaxNameBytes) +
                " bytes");
  }
  ParsedCall out{*id, name_text, nullptr};
  if (auto args = call.find("args"); args != call.end()) out.args = std::move(*args);
  return out;
}

std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  if (!ok) {
    nlohmann::json reply = {{"id", id}, {"ok", false}, {"error", value}};
    return reply.dump(-1, ' ', false, replace);
  }
  // The value comes last in the object's order: written around its own
  // text rather than copied into an object, since it may be tens of MiB.
  std::string text = value.dump(-1, ' ', false, replace);
  text.insert(0, "{\"id\":" + id.dump(-1, ' ', false, replace) + ",\"ok\":true,\"value\":");
  text += '}';
  return text;
}

std::vector<std::string_view> reply_parts(std::string_view text, std::size_t max) {
  std::vector<std::string_view> parts;
  while (text.size() > max) {
    // Back to the first byte of a sequence; a sequence is at most 4 bytes.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = max;
    parts.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  parts.push_back(text);
  return parts;
}

LongReplies::LongReplies(std::uint64_t max_bytes, std::size_t part_bytes)
    : part_bytes_(std::max<std::size_t>(part_bytes, 4)),
      budget_("answers waiting to be read", "answers waiting to be read by this page",
              kMaxLongRepliesPerView, max_bytes, "read the ones under way first") {}

namespace {

// "85.4 MiB" for a size that is no round number of them.
std::string size_text(std::uint64_t bytes) {
  if (bytes < (1u << 20) || bytes % (1u << 20) == 0) return byte_text(bytes);
  const std::uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

}  // namespace

Result<LongReplies::Room> LongReplies::reserve(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (auto taken = budget_.take(1, bytes); !taken) {
    return fail("the answer (" + size_text(bytes) + ") was not kept: " + taken.error().message);
  }
  return Room{document_, bytes};
}

void LongReplies::release(Room room) {
  std::lock_guard lock(mutex_);
  // Counted until kept or given back, whichever document it was for.
  budget_.give_back(1, room.bytes);
}

std::optional<LongReplies::Ticket> LongReplies::keep(Room room, std::string text) {
  std::lock_guard lock(mutex_);
  if (room.document != document_) {
    budget_.give_back(1, room.bytes);
    return std::nullopt;
  }
  // The room was reserved for this text; a text of another size keeps the
  // budget true to what is held.
  if (text.size() != room.bytes) {
    budget_.give_back(0, room.bytes);
    budget_.take_always(0, text.size());
  }
  const std::size_t parts = reply_parts(text, part_bytes_).size();
  texts_.emplace(next_, std::move(text));
  return Ticket{next_++, parts};
}

std::optional<std::string> LongReplies::part(double ticket, double index) {
  std::lock_guard lock(mutex_);
  // A number outside these ranges (negative, NaN, too large) names nothing.
  if (!(ticket >= 1 && ticket < double(next_)) || !(index >= 0)) return std::nullopt;
  const auto it = texts_.find(std::uint64_t(ticket));
  if (it == texts_.end()) return std::nullopt;
  const auto parts = reply_parts(it->second, part_bytes_);
  if (!(index < double(parts.size()))) return std::nullopt;
  const std::size_t i = std::size_t(index);
  std::string out(parts[i]);
  if (i + 1 == parts.size()) {
    budget_.give_back(1, it->second.size());
    texts_.erase(it);
  }
  return out;
}

void LongReplies::document_changed() {
  std::lock_guard lock(mutex_);
  for (const auto& [number, text] : texts_) budget_.give_back(1, text.size());
  texts_.clear();
  ++document_;
}

std::uint64_t LongReplies::bytes() const { return budget_.bytes(); }

}  // namespace shell

namespace shell {

std::string event_script(const nlohmann::json& event) {
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  const std::string literal =
      nlohmann::json(event.dump(-1, ' ', true, replace)).dump(-1, ' ', true, replace);
  return "document.dispatchEvent(new CustomEvent('__shell_event__', { detail: " + literal + " }));";
}

}  // namespace shell
