#pragma once
// The image decoding primitive: a checked PNG or JPEG into RGBA, through
// GdkPixbuf.
#include <span>

#include "image.hpp"

namespace shell::gtk {

Result<Pixels> decode_pixels(ImageFormat format, std::span<const std::uint8_t> bytes);

}  // namespace shell::gtk
