/*
 * Keeps running totals of objects and bytes under fixed bounds, and words the refusals when a
 * bound would be passed. A Budget guards its totals with one mutex, so the check and the addition
 * in take form one step; give_back later undoes it with the same amounts. The listener and text
 * checks hold no state and judge the sizes their caller passes in.
 */
#include "commands/budgets.hpp"

#include <algorithm>

namespace shell {

Budget::Budget(std::string what, std::string held, std::size_t max_count, std::uint64_t max_bytes,
               std::string release)
    : what_(std::move(what)),
      held_(std::move(held)),
      max_count_(max_count),
      max_bytes_(max_bytes),
      release_(std::move(release)) {}

Result<> Budget::take(std::size_t count, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // A call that adds only bytes skips the count bound, so it can still succeed after take_always
  // has pushed the count past the maximum.
  if (count > 0 && count_ + count > max_count_) {
    return fail("there may be at most " + std::to_string(max_count_) + " " + what_ + "; " +
                release_);
  }
  if (bytes_ + bytes > max_bytes_) {
    return fail(held_ + " may take at most " + byte_text(max_bytes_) + " together; " + release_);
  }
  count_ += count;
  bytes_ += bytes;
  return {};
}

void Budget::give_back(std::size_t count, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Clamped because the totals are unsigned: giving back 3 while 2 are held leaves 0 instead of
  // wrapping to a huge number.
  count_ -= std::min(count, count_);
  bytes_ -= std::min(bytes, bytes_);
}

void Budget::take_always(std::size_t count, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  count_ += count;
  bytes_ += bytes;
}

std::size_t Budget::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint64_t Budget::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

Result<> check_listener_budget(std::size_t count, std::uint64_t bytes, std::size_t name_bytes) {
  const std::string release = "; stop listening for events that are no longer needed";
  if (count + 1 > kMaxListenersPerView) {
    return fail("a page may have at most " + std::to_string(kMaxListenersPerView) +
                " event listeners" + release);
  }
  if (bytes + name_bytes > kMaxListenerBytesPerView) {
    return fail("the names of a page's event listeners may take at most " +
                byte_text(kMaxListenerBytesPerView) + " together" + release);
  }
  return {};
}

std::string byte_text(std::uint64_t bytes) {
  // Larger units appear only for exact multiples: 1048576 gives "1 MiB", but 1536 stays "1536
  // bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Result<> check_text_size(std::string_view what, std::size_t size, std::size_t max) {
  if (size <= max) return {};
  return fail(std::string(what) + " may have at most " + std::to_string(max) + " bytes, not " +
              std::to_string(size));
}

}  // namespace shell
