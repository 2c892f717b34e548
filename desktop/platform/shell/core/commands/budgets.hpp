#pragma once
// Bounds on the native objects that page script can make the shell hold,
// so that a careless or hostile page cannot exhaust memory, disk or the
// desktop's status area. Pictures have their own bounds (image.hpp).
//
// Each bound sits far above what a real page needs and far below what hurts:
//  - menus: a full application menu has a few hundred objects with labels of
//    a few words; 4096 objects, labels and ids of at most 4096 bytes, and
//    8 MiB for all texts and icons (an icon item keeps up to 64 x 64 pixels,
//    16 KiB) keep the menus and the toolkit's widgets for them to tens of MiB;
//  - event listeners: a page listens for a few dozen events; 4096 per web
//    view, with names of at most 256 bytes, is at most 1 MiB of names (and a
//    new document starts with none);
//  - tray icons: one or two per application is usual and the status area is
//    shared with every other one; 8 icons, each picture reduced to 128 x 128
//    pixels before it is written (at most 64 KiB of pixels, two pictures per
//    icon), keep the files for them under 1 MiB.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "shell/result.hpp"

namespace shell {

inline constexpr std::size_t kMaxMenuObjects = 4096;
inline constexpr std::size_t kMaxMenuTextBytes = 4096;
inline constexpr std::uint64_t kMaxMenuBytes = 8ull << 20;

inline constexpr std::size_t kMaxListenersPerView = 4096;
inline constexpr std::uint64_t kMaxListenerBytesPerView = 1ull << 20;

inline constexpr std::size_t kMaxTrayIcons = 8;
inline constexpr std::uint32_t kMaxTrayPictureSide = 128;
inline constexpr std::size_t kMaxTrayTextBytes = 4096;

// A count of objects and the bytes they hold, both bounded; safe to use
// from any thread.
class Budget {
 public:
  // `what` names the objects in refusal texts ("menu objects"), `held`
  // what their bytes are ("menu texts and icons"), `release` what the page
  // can do about a refusal.
  Budget(std::string what, std::string held, std::size_t max_count, std::uint64_t max_bytes,
         std::string release);

  // Takes `count` objects and `bytes` more, or refuses if either bound
  // would be passed; nothing is taken then.
  Result<> take(std::size_t count, std::uint64_t bytes);
  // Gives back what was taken; also for objects made outside the bounds.
  void give_back(std::size_t count, std::uint64_t bytes);
  // Takes what native code makes: never refused, but counted.
  void take_always(std::size_t count, std::uint64_t bytes);

  std::size_t count() const;
  std::uint64_t bytes() const;

 private:
  const std::string what_;
  const std::string held_;
  const std::size_t max_count_;
  const std::uint64_t max_bytes_;
  const std::string release_;
  mutable std::mutex mutex_;
  std::size_t count_ = 0;
  std::uint64_t bytes_ = 0;
};

// The listeners of one web view, counted and named: whether one more, whose
// name has `name_bytes`, may be added to `count` listeners with `bytes` of
// names.
Result<> check_listener_budget(std::size_t count, std::uint64_t bytes, std::size_t name_bytes);

// "4 MiB", "512 KiB", "100 bytes"
std::string byte_text(std::uint64_t bytes);

// Refuses a page's text for a native object that is longer than `max`
// bytes; `what` names it ("a menu text").
Result<> check_text_size(std::string_view what, std::size_t size, std::size_t max);

}  // namespace shell
