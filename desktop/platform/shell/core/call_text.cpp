/*
 * Checks and parses the JSON calls a page sends, and builds the text that goes back to it as
 * replies and events. Cheap limits on size and nesting run before the parser builds a tree. A long
 * reply is stored by keep under a ticket, then read through part until its last piece is taken,
 * which frees it.
 */
#include "call_text.hpp"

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
      // The result is then limit + 1, enough for the caller's comparison. Arguments nested 64 deep
      // reach 65 with the call object and pass; 65 deep reach 66 and are refused.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0)
      --depth;
  }
  return deepest;
}

}  // namespace

Result<ParsedCall> parse_call(std::string_view text) {
  // A UTF-16 unit, as page script counts characters, takes at most 3 bytes in UTF-8.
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
  // The name is copied here, while the reference into the parsed call is still good. A call
  // without "args" keeps null.
  ParsedCall out{*id, name_text, nullptr};
  if (auto args = call.find("args"); args != call.end()) out.args = std::move(*args);
  return out;
}

std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  nlohmann::json reply = {{"id", id}, {"ok", ok}};
  reply[ok ? "value" : "error"] = value;
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string_view> reply_parts(std::string_view text, std::size_t max) {
  std::vector<std::string_view> parts;
  while (text.size() > max) {
    // Back to the first byte of a sequence; a sequence is at most 4 bytes.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Reached when nothing but continuation bytes lead up to the cut; without it an empty piece
    // would be pushed forever.
    if (cut == 0) cut = max;
    parts.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  // The rest is pushed even when empty, so an empty text still has one part. The views point into
  // the caller's text and must not outlive it.
  parts.push_back(text);
  return parts;
}

LongReplies::Ticket LongReplies::keep(std::string text) {
  // Tickets rise by one and the map is sorted by them, so the first entry is the oldest.
  if (texts_.size() >= kKept) texts_.erase(texts_.begin());
  const std::size_t parts = reply_parts(text).size();
  texts_.emplace(next_, std::move(text));
  return {next_++, parts};
}

// The range tests come before the casts because converting an out-of-range double to an integer is
// undefined. Fractions are cut off: ticket 2.7 reads ticket 2.
std::optional<std::string> LongReplies::part(double ticket, double index) {
  // A number outside these ranges (negative, NaN, too large) names nothing.
  if (!(ticket >= 1 && ticket < double(next_)) || !(index >= 0)) return std::nullopt;
  const auto it = texts_.find(std::uint64_t(ticket));
  if (it == texts_.end()) return std::nullopt;
  const auto parts = reply_parts(it->second);
  if (!(index < double(parts.size()))) return std::nullopt;
  const std::size_t i = std::size_t(index);
  std::string out(parts[i]);
  // Taking the last part drops the whole answer, whichever others were read, so it has to be
  // fetched last. The copy above is made first because the views die with the text.
  if (i + 1 == parts.size()) texts_.erase(it);
  return out;
}

}  // namespace shell

namespace shell {

std::string event_script(const nlohmann::json& event) {
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  const std::string literal =
      nlohmann::json(event.dump(-1, ' ', true, replace)).dump(-1, ' ', true, replace);
  return "document.dispatchEvent(new CustomEvent('__shell_event__', { detail: " + literal + " }));";
}

}  // namespace shell
