#include "event_time.hpp"

#include <atomic>

#include "hotkey/plugin.hpp"

namespace hotkey {

namespace {
// Deliveries happen on the main thread only; atomic so that a reader on
// another thread sees either 0 or a real time, never a torn value.
std::atomic<std::uint32_t> delivering_time{0};
}  // namespace

std::uint32_t current_event_time() { return delivering_time.load(std::memory_order_relaxed); }

namespace detail {

EventTimeScope::EventTimeScope(std::uint32_t time)
    : saved_(delivering_time.exchange(time, std::memory_order_relaxed)) {}

EventTimeScope::~EventTimeScope() { delivering_time.store(saved_, std::memory_order_relaxed); }

}  // namespace detail
}  // namespace hotkey
