/*
 * Holds pictures under a shared memory budget and makes reduced copies of them. An atomic counter
 * carries the pixel bytes of living images: make() adds to it once size and data length agree, and
 * the destructor subtracts. The reduced copies are plain Pixels and are not counted.
 */
#include "image/image.hpp"

#include <algorithm>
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
  std::uint64_t now = held.load();
  // A failed exchange reloads `now`, so each round tests the limit against the current count; test
  // and addition thus take effect as one step.
  do {
    if (now + bytes > kMaxHeldImageBytes) return budget_spent();
  } while (!held.compare_exchange_weak(now, now + bytes));
  return {};
}

}  // namespace

std::uint64_t held_image_bytes() { return held.load(); }

Result<> check_image_budget(std::uint64_t bytes) {
  if (held.load() + bytes > kMaxHeldImageBytes) return budget_spent();
  return {};
}

// The buffer must keep the size that was reserved, which is why rgba() hands it out as const only.
Image::~Image() { held -= rgba_.size(); }

// Expects `rgba` to hold width * height * 4 bytes; this is not checked here, and a shorter buffer
// would be read past its end.
Pixels fit_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                   std::uint32_t max_side) {
  if (width <= max_side && height <= max_side) return Pixels{width, height, rgba};
  const double scale = double(max_side) / std::max(width, height);
  // Fractions are cut off, but a side never drops to 0: 4096 x 2 reduced to 64 gives 64 x 1, not
  // 64 x 0.
  const auto w = std::max<std::uint32_t>(1, std::uint32_t(width * scale));
  const auto h = std::max<std::uint32_t>(1, std::uint32_t(height * scale));
  Pixels out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  constexpr std::uint32_t kSamples = 8;  // per side of a target pixel, at most
  for (std::uint32_t y = 0; y < h; ++y) {
    // Target row y stands for source rows y0 up to but not including y1. With 10 rows reduced to
    // 4, row 1 covers rows 2 to 4, and row 2 starts at 5, so no source row falls between bands.
    const std::uint32_t y0 = std::uint32_t(std::uint64_t(y) * height / h);
    const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(y + 1) * height / h));
    const std::uint32_t ny = std::min(kSamples, y1 - y0);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = std::uint32_t(std::uint64_t(x) * width / w);
      const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(x + 1) * width / w));
      const std::uint32_t nx = std::min(kSamples, x1 - x0);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t j = 0; j < ny; ++j) {
        // The middle of each of the ny bands of the covered rows.
        const std::uint32_t sy =
            y0 + std::uint32_t((2 * std::uint64_t(j) + 1) * (y1 - y0) / (2 * ny));
        for (std::uint32_t i = 0; i < nx; ++i) {
          // For 20 covered columns and 8 samples this gives offsets 1, 3, 6 and so on up to 18,
          // always short of x1. With 8 columns or fewer, each is read exactly once.
          const std::uint32_t sx =
              x0 + std::uint32_t((2 * std::uint64_t(i) + 1) * (x1 - x0) / (2 * nx));
          const std::uint8_t* p = &rgba[(std::size_t(sy) * width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      // At most 64 samples; the division rounds down.
      const std::uint64_t n = std::uint64_t(ny) * nx;
      for (int c = 0; c < 4; ++c)
        out.rgba[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(sum[c] / n);
    }
  }
  return out;
}

Result<> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("an image must be at least 1 x 1 pixels");
  // With both sides in bounds the product is at most 2^28. A picture of 16384 x 1024 just passes,
  // 16384 x 1025 does not.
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
  // The largest picture needs 64 MiB, so four of them fill the budget exactly.
  const std::uint64_t expected = std::uint64_t(width) * height * 4;
  if (rgba.size() != expected) {
    return fail("an RGBA image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels needs " + std::to_string(expected) + " bytes, not " +
                std::to_string(rgba.size()));
  }
  if (auto r = reserve(rgba.size()); !r) return std::unexpected(r.error());
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<Image>(new Image(width, height, std::move(rgba)));
}

Result<std::shared_ptr<Image>> Image::blank(std::uint32_t width, std::uint32_t height) {
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  const std::uint64_t bytes = std::uint64_t(width) * height * 4;
  // Checked before the pixels are allocated.
  if (auto r = check_image_budget(bytes); !r) return std::unexpected(r.error());
  // The earlier budget check reserved nothing; make() does, and may still refuse.
  return make(width, height, std::vector<std::uint8_t>(bytes, 0));
}

}  // namespace shell
