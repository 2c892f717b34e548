/*
 * Turns the variants the portal sends over D-Bus into plain values for the backend. The signal
 * readers check the whole tuple type before unpacking, because g_variant_get needs a format that
 * matches the value. The result readers look up one dictionary key instead, and treat a missing or
 * wrongly typed entry as absent.
 */
#include "portal/replies.hpp"

namespace hotkey::portal {

std::optional<Response> read_response(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    return std::nullopt;
  }
  Response out;
  guint32 code = 0;
  GVariant* results = nullptr;
  // The @ format hands over a new reference to the dictionary, which out.results then owns.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  out.code = code;
  out.results.reset(results);
  return out;
}

shell::Result<std::string> session_handle(GVariant* results) {
  // No expected type is given to the lookup, so both the string and the object path form get
  // through to the check below.
  glib::GVariantPtr handle(results ? g_variant_lookup_value(results, "session_handle", nullptr)
                                   : nullptr);
  if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                   g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
    return shell::fail("the portal named no session");
  }
  std::string session = g_variant_get_string(handle.get(), nullptr);
  if (session.empty()) return shell::fail("the portal named no session");
  return session;
}

std::map<std::string, std::string> bound_triggers(GVariant* results) {
  // Only a shortcut that the portal lists with a trigger has a key.
  std::map<std::string, std::string> bound;
  if (!results) return bound;
  glib::GVariantPtr list(
      g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  if (!list) return bound;
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const char* id = nullptr;
  GVariant* raw_properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw_properties)) {
    glib::GVariantPtr properties(raw_properties);
    const char* trigger = nullptr;
    // An entry with a missing or empty trigger is left out of the map, and the backend's grab()
    // then fails for that shortcut.
    if (g_variant_lookup(properties.get(), "trigger_description", "&s", &trigger) && trigger &&
        *trigger) {
      bound[id] = trigger;
    }
  }
  return bound;
}

std::optional<ShortcutSignal> read_shortcut_signal(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
    return std::nullopt;
  }
  const char* session = nullptr;
  const char* id = nullptr;
  guint64 timestamp = 0;
  GVariant* raw_options = nullptr;
  // The & formats point into parameters without copying; ShortcutSignal below makes its own
  // strings.
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &raw_options);
  glib::GVariantPtr options(raw_options);
  ShortcutSignal out{session, id, timestamp, {}};
  const char* token = nullptr;
  if (g_variant_lookup(options.get(), "activation_token", "&s", &token) && token) {
    out.activation_token = token;
  }
  return out;
}

}  // namespace hotkey::portal
