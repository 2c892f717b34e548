#pragma once
// GLib hands work between threads under its own futex-based locks, which
// ThreadSanitizer cannot see; these mark such a hand-over for it and are
// nothing in other builds.

namespace shell::gtk {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void handing_over(void* what) { __tsan_release(what); }
inline void taking_over(void* what) { __tsan_acquire(what); }
#else
inline void handing_over(void*) {}
inline void taking_over(void*) {}
#endif

}  // namespace shell::gtk
