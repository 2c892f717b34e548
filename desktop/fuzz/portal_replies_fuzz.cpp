// The portal's replies and signals as they come off the bus: serialised
// GVariant data of any shape, read as the backend reads it, against what
// GLib itself says the data holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glib.h>

#include "fuzz_check.hpp"
#include "portal/replies.hpp"

namespace {

// What the bus delivers: the expected types, and a variant of any type
// so that the shape checks are reached too.
constexpr const char* kTypes[] = {"(ua{sv})", "a{sv}", "(osta{sv})", "v"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const char* type = in.PickValueInArray(kTypes);
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  GBytes* raw = g_bytes_new(bytes.data(), bytes.size());
  // Untrusted, as GDBus reads a message: GLib checks it as it is read.
  glib::GVariantPtr value(g_variant_ref_sink(
      g_variant_new_from_bytes(G_VARIANT_TYPE(type), raw, FALSE)));
  g_bytes_unref(raw);
  GVariant* v = value.get();
  glib::GVariantPtr inner;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    inner.reset(g_variant_get_variant(v));
    v = inner.get();
  }

  const auto response = hotkey::portal::read_response(v);
  if (response) {
    FUZZ_CHECK(g_variant_is_of_type(v, G_VARIANT_TYPE("(ua{sv})")));
    FUZZ_CHECK(response->results && g_variant_is_of_type(response->results.get(),
                                                          G_VARIANT_TYPE_VARDICT));
    v = response->results.get();
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARDICT)) {
    if (auto session = hotkey::portal::session_handle(v)) FUZZ_CHECK(!session->empty());
    for (const auto& [id, trigger] : hotkey::portal::bound_triggers(v)) {
      FUZZ_CHECK(!trigger.empty());
    }
  } else {
    FUZZ_CHECK(!hotkey::portal::session_handle(v));
    FUZZ_CHECK(hotkey::portal::bound_triggers(v).empty());
  }
  const auto signal = hotkey::portal::read_shortcut_signal(v);
  FUZZ_CHECK(signal.has_value() == bool(g_variant_is_of_type(v, G_VARIANT_TYPE("(osta{sv})"))));
  if (signal) FUZZ_CHECK(g_variant_is_object_path(signal->session.c_str()));
  return 0;
}
