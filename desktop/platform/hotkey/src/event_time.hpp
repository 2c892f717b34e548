#pragma once
// The time stamp behind hotkey::current_event_time().
#include <cstdint>

namespace hotkey::detail {

// Marks the delivery of one system event; nests.
class EventTimeScope {
 public:
  explicit EventTimeScope(std::uint32_t time);
  ~EventTimeScope();
  EventTimeScope(const EventTimeScope&) = delete;
  EventTimeScope& operator=(const EventTimeScope&) = delete;

 private:
  std::uint32_t saved_;
};

}  // namespace hotkey::detail
