/*
 * Checks image dimensions and builds images whose byte buffer matches them. The size check comes
 * first in both factories, before any length is worked out or buffer allocated, and a refusal
 * comes back as an error that gives the numbers.
 */
#include "image.hpp"

#include <string>

namespace shell {

Result<> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("an image must be at least 1 x 1 pixels");
  // The sides are tested first, so the product is formed only from sides within the limit.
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
  // Widened before multiplying, as 32 bits could overflow. Four bytes a pixel: 2 x 3 pixels need
  // 24.
  const std::uint64_t expected = std::uint64_t(width) * height * 4;
  if (rgba.size() != expected) {
    return fail("an RGBA image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels needs " + std::to_string(expected) + " bytes, not " +
                std::to_string(rgba.size()));
  }
  return std::shared_ptr<Image>(new Image(width, height, std::move(rgba)));
}

Result<std::shared_ptr<Image>> Image::blank(std::uint32_t width, std::uint32_t height) {
  // make checks this again, but by then the buffer would have been allocated.
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  return make(width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0));
}

}  // namespace shell
