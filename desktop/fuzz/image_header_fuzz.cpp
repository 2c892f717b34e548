// Encoded pictures as a page sends them (image.from_bytes) or names them
// on the disk: the header reading and the check that the data is whole,
// then the bounds the core holds to before a decoder sees the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "image/image.hpp"

namespace {

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 8) | b[at + 1];
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}

// Whether the bytes FF D9 (end of image) stand at or after `from`.
bool end_marker_from(std::span<const std::uint8_t> b, std::size_t from) {
  for (std::size_t i = from; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xD9) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> b(data, size);
  auto header = shell::read_image_header(b);
  if (header) {
    if (header->format == shell::ImageFormat::Png) {
      // Signature and IHDR, its width and height as the format places them.
      FUZZ_CHECK(size >= 24);
      FUZZ_CHECK(header->width == be32(b, 16) && header->height == be32(b, 20));
    } else {
      // The frame header lies in the data: FF, a start-of-frame marker,
      // its length, precision, height and width.
      const std::size_t f = header->frame;
      FUZZ_CHECK(f >= 2 && f + 9 <= size);
      FUZZ_CHECK(b[0] == 0xFF && b[1] == 0xD8 && b[f] == 0xFF);
      FUZZ_CHECK(b[f + 1] >= 0xC0 && b[f + 1] <= 0xCF);
      FUZZ_CHECK(b[f + 1] != 0xC4 && b[f + 1] != 0xC8 && b[f + 1] != 0xCC);
      FUZZ_CHECK(header->height == be16(b, f + 5) && header->width == be16(b, f + 7));
    }
    if (shell::check_image_complete(*header, b)) {
      if (header->format == shell::ImageFormat::Png) {
        // At least the whole IHDR chunk and an IEND chunk after it.
        FUZZ_CHECK(std::uint64_t(size) >= 8 + 12 + std::uint64_t(be32(b, 8)) + 12);
      } else {
        // The whole frame header, then the end marker after it.
        const std::size_t end = header->frame + 2 + be16(b, header->frame + 2);
        FUZZ_CHECK(end <= size);
        FUZZ_CHECK(end_marker_from(b, end));
      }
    }
  }

  // The whole way in: the decoder is reached only with data that passed
  // every check, and only then.
  bool reached = false;
  auto decoder = [&](shell::ImageFormat format,
                     std::span<const std::uint8_t> bytes) -> shell::Result<shell::Pixels> {
    reached = true;
    FUZZ_CHECK(header && format == header->format);
    FUZZ_CHECK(bytes.data() == data && bytes.size() == size);
    return shell::fail("not decoded here");
  };
  auto image = shell::decode_image(b, decoder);
  FUZZ_CHECK(!image);
  const bool passes = size <= shell::kMaxEncodedImageBytes && header &&
                      shell::check_image_size(header->width, header->height) &&
                      shell::check_image_complete(*header, b);
  FUZZ_CHECK(reached == passes);
  if (reached) {
    FUZZ_CHECK(header->width >= 1 && header->width <= shell::kMaxImageSide);
    FUZZ_CHECK(header->height >= 1 && header->height <= shell::kMaxImageSide);
    FUZZ_CHECK(std::uint64_t(header->width) * header->height <= shell::kMaxImagePixels);
  }
  return 0;
}
