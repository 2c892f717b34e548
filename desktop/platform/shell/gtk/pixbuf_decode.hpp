#pragma once
// The image decoding primitive: a checked PNG or JPEG into RGBA, through
// GdkPixbuf.
#include <span>

#include "image/image.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace shell::gtk {

// A new reference to the decoded picture.
Result<GdkPixbuf*> decode_pixbuf(ImageFormat format, std::span<const std::uint8_t> bytes);
Result<Pixels> decode_pixels(ImageFormat format, std::span<const std::uint8_t> bytes);

// A new pixbuf over its own copy of unpadded RGBA rows; null when the bytes
// are not width * height * 4.
GdkPixbuf* pixbuf_of_rgba(std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba);

}  // namespace shell::gtk
