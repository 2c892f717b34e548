#pragma once
// Owners for GLib, GObject and boxed handles, shared by the shell's
// platform and the hot-key service's backends: every reference they take
// is held by one of these, so no release is written by hand. Adopt takes
// over a reference the caller already owns (what a _new or a transfer-full
// getter returns); ref adds one to a borrowed handle; ref_sink takes over a
// floating one.
#include <memory>

#include <glib-object.h>

namespace glib {

template <class T, auto Release>
struct ReleaseWith {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

// A handle released by `Release` (g_bytes_unref, g_error_free, ...).
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<T, Release>>;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

template <class T>
class GObjectPtr : public std::unique_ptr<T, GObjectUnref> {
  using Base = std::unique_ptr<T, GObjectUnref>;

 public:
  using Base::Base;
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  static GObjectPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  static GObjectPtr ref_sink(T* p) {
    if (p) g_object_ref_sink(p);
    return GObjectPtr(p);
  }
};

// For GLib calls that take a reference with its destroy notify: passes the
// held reference on to them.
template <class T>
gpointer pass_reference(GObjectPtr<T> object) {
  return object.release();
}
inline constexpr GDestroyNotify kObjectUnref = g_object_unref;

namespace detail {
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
// A source the owner also takes off its context when it lets go.
inline void destroy_source(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
}  // namespace detail

using GCharPtr = Owned<gchar, g_free>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GSourcePtr = Owned<GSource, g_source_unref>;
using AttachedSourcePtr = Owned<GSource, detail::destroy_source>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GMainContextPtr = Owned<GMainContext, g_main_context_unref>;
// A list whose cells only are owned (gtk_container_get_children, ...).
using GListPtr = Owned<GList, g_list_free>;
// A list that owns a reference to each of its objects too.
using GObjectListPtr = Owned<GList, detail::free_object_list>;

}  // namespace glib
