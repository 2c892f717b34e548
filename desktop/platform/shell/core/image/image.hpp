#pragma once
// Raw pictures that page script makes and reads through the image commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/resources.hpp"
#include "shell/result.hpp"

namespace shell {

// Bounds on what a page may make the shell hold: 4096 x 4096 pixels
// (64 MiB of RGBA), no side longer than 16384.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 4096ull * 4096ull;
// Encoded images (PNG, JPEG) larger than this are not decoded.
inline constexpr std::size_t kMaxEncodedImageBytes = 32u << 20;
// All images alive at once, so that a page that never closes its images
// cannot exhaust memory.
inline constexpr std::uint64_t kMaxHeldImageBytes = 256ull << 20;

class Image final : public Resource {
 public:
  static constexpr std::string_view kKind = "image";

  // `rgba` holds width * height * 4 bytes, rows top to bottom.
  static Result<std::shared_ptr<Image>> make(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> rgba);
  // A fully transparent picture.
  static Result<std::shared_ptr<Image>> blank(std::uint32_t width, std::uint32_t height);

  ~Image() override;

  std::string_view kind() const override { return kKind; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> rgba_;
};

// Pixels as RGBA bytes, rows top to bottom.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A copy of a picture that fits into `max_side` on both sides, kept in
// proportion (a copy as it is when it fits). Each pixel averages an even
// grid of at most 8 x 8 of the pixels it stands for, so that reducing even
// the largest picture takes a few milliseconds.
Pixels fit_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                   std::uint32_t max_side);

// Whether a picture of this size may be held.
Result<> check_image_size(std::uint64_t width, std::uint64_t height);
// The pixel bytes of all images alive now, and whether `bytes` more fit.
std::uint64_t held_image_bytes();
Result<> check_image_budget(std::uint64_t bytes);

// Encoded pictures: PNG and JPEG only. The core reads the header, checks
// the bounds from it before any pixel memory is taken and that the data
// reaches its end; a platform's decoder then only turns it into pixels.
enum class ImageFormat { Png, Jpeg };
using ImageDecoder =
    std::function<Result<Pixels>(ImageFormat format, std::span<const std::uint8_t> bytes)>;

// What the header says, read without decoding: the size is not checked
// against the bounds yet.
struct ImageHeader {
  ImageFormat format;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t frame = 0;  // JPEG: where the frame header starts
};
Result<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes);
// Whether the data reaches its end, so that a cut-off picture is refused.
Result<> check_image_complete(const ImageHeader& header, std::span<const std::uint8_t> bytes);

// A decoder's rows of 8-bit samples as unpadded RGBA: `channels` is 3
// (RGB, made opaque) or 4 (RGBA), rows start `stride` bytes apart, and the
// last row need not be padded. Refused when the layout does not fit in
// `data` or the size passes the bounds.
Result<Pixels> rows_to_rgba(std::uint32_t width, std::uint32_t height, std::size_t stride,
                            int channels, std::span<const std::uint8_t> data);

Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> bytes,
                                            const ImageDecoder& decoder);
// Reads and decodes a regular file of at most kMaxEncodedImageBytes.
Result<std::shared_ptr<Image>> load_image(const std::string& path, const ImageDecoder& decoder);

}  // namespace shell
