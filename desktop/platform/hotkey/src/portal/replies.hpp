#pragma once
// What the GlobalShortcuts portal sends, read into plain values: a
// request's Response signal, the session it opened, the shortcuts it bound,
// and the Activated/Deactivated signals. The bus gives these as another
// program wrote them; anything of another shape reads as nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <glib.h>
#include <glib/owned.hpp>

#include "shell/result.hpp"

namespace hotkey::portal {

struct Response {
  std::uint32_t code = 2;  // 0 done, 1 declined by the user, else refused
  glib::GVariantPtr results;
};
// The parameters of org.freedesktop.portal.Request.Response: "(ua{sv})".
std::optional<Response> read_response(GVariant* parameters);

// The session that CreateSession's results name: a string in the first
// version of the interface, an object path later.
shell::Result<std::string> session_handle(GVariant* results);

// The shortcuts that BindShortcuts' results list with a trigger: id to the
// trigger's description.
std::map<std::string, std::string> bound_triggers(GVariant* results);

struct ShortcutSignal {
  std::string session;
  std::string id;
  std::uint64_t timestamp = 0;
  std::string activation_token;  // empty when none came
};
// The parameters of Activated and Deactivated: "(osta{sv})".
std::optional<ShortcutSignal> read_shortcut_signal(GVariant* parameters);

}  // namespace hotkey::portal
