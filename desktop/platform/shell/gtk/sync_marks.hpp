#pragma once
// GLib hands work between threads under its own futex-based locks, which
// ThreadSanitizer cannot see; these mark where memory passes between threads for it and are
// nothing in other builds.

namespace shell::gtk {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void mark_released(void* what) { __tsan_release(what); }
inline void mark_acquired(void* what) { __tsan_acquire(what); }
#else
inline void mark_released(void*) {}
inline void mark_acquired(void*) {}
#endif

}  // namespace shell::gtk
