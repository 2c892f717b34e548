/*
 * Creates pictures whose pixel bytes count against one process-wide budget, kept in an atomic
 * counter. Creation checks the size, then the byte count, then reserves, and only then constructs
 * the object; the destructor returns the same number of bytes. Keep that order, so that a refused
 * picture never changes the counter.
 */
#include "image.hpp"

#include <atomic>
#include <string>

namespace shell {

namespace {

std::atomic<std::uint64_t> held{0};

std::unexpected<Error> budget_spent() {
  return fail("images would take more than " + std::to_string(kMaxHeldImageBytes >> 20) +
              " MiB together; close images that are no longer needed");
}

// Reserves `bytes` of the budget, or says that it is spent.
Result<> reserve(std::uint64_t bytes) {
  // When the exchange fails, `now` receives the current count, so the limit is tested again
  // against it before the next try. Two threads therefore cannot both take the last free bytes.
  std::uint64_t now = held.load();
  do {
    if (now + bytes > kMaxHeldImageBytes) return budget_spent();
  } while (!held.compare_exchange_weak(now, now + bytes));
  return {};
}

}  // namespace

std::uint64_t held_image_bytes() { return held.load(); }

// Only looks and reserves nothing, so the answer may be out of date by the time of the reservation
// in make().
Result<> check_image_budget(std::uint64_t bytes) {
  if (held.load() + bytes > kMaxHeldImageBytes) return budget_spent();
  return {};
}

Image::~Image() { held -= rgba_.size(); }

Result<> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("an image must be at least 1 x 1 pixels");
  // The sides are tested before the product, which is therefore only computed for sides within
  // bounds.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return fail("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than allowed (" + std::to_string(kMaxImagePixels) +
                " pixels, no side over " + std::to_string(kMaxImageSide) + ")");
  }
  return {};
}

Result<std::shared_ptr<Image>> Image::make(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> rgba) {
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  // Four bytes per pixel: 2 x 3 pixels need exactly 24 bytes, and both shorter and longer data are
  // refused.
  const std::uint64_t expected = std::uint64_t(width) * height * 4;
  if (rgba.size() != expected) {
    return fail("an RGBA image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels needs " + std::to_string(expected) + " bytes, not " +
                std::to_string(rgba.size()));
  }
  if (auto r = reserve(rgba.size()); !r) return std::unexpected(r.error());
  return std::shared_ptr<Image>(new Image(width, height, std::move(rgba)));
}

Result<std::shared_ptr<Image>> Image::blank(std::uint32_t width, std::uint32_t height) {
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  const std::uint64_t bytes = std::uint64_t(width) * height * 4;
  // Checked before the pixels are allocated.
  if (auto r = check_image_budget(bytes); !r) return std::unexpected(r.error());
  // Runs the checks again and makes the actual reservation, which can still fail if other images
  // took the room meanwhile.
  return make(width, height, std::vector<std::uint8_t>(bytes, 0));
}

}  // namespace shell
