#pragma once
// The GLib owners (glib/owned.hpp) under the platform's names, and the
// main loop's queue.
#include <functional>

#include <glib/owned.hpp>

namespace shell::gtk {

using glib::AttachedSourcePtr;
using glib::GBytesPtr;
using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GListPtr;
using glib::GObjectListPtr;
using glib::GObjectPtr;
using glib::GSourcePtr;
using glib::GStrvPtr;
using glib::GVariantPtr;
using glib::Owned;

// A thread pool goes once its queued tasks have run, without waiting.
inline void free_thread_pool(GThreadPool* pool) { g_thread_pool_free(pool, FALSE, FALSE); }
using GThreadPoolPtr = Owned<GThreadPool, free_thread_pool>;

// Queues `task` to the main loop; it runs after what is running now, even
// when posted from the main thread.
void post_to_main_loop(std::function<void()> task, int priority = G_PRIORITY_DEFAULT);

}  // namespace shell::gtk
