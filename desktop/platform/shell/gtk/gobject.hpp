#pragma once
// Owners for GLib, GObject and boxed handles: every reference the platform
// takes is held by one of these, so no release is written by hand. Adopt
// takes over a reference the caller already owns (what a _new or a
// transfer-full getter returns); ref adds one to a borrowed handle;
// ref_sink takes over a floating one.
#include <functional>
#include <memory>

#include <glib-object.h>

namespace shell::gtk {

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

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GStrvPtr = Owned<gchar*, g_strfreev>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GSourcePtr = Owned<GSource, g_source_unref>;
using GListPtr = Owned<GList, g_list_free>;

// Queues `task` to the main loop; it runs after what is running now, even
// when posted from the main thread.
void post_to_main_loop(std::function<void()> task);

}  // namespace shell::gtk
