#pragma once
// Decoding of encoded pictures for the image commands: PNG and JPEG only,
// and only up to the image bounds, which are checked from the file's own
// header before any pixel memory is taken.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "image.hpp"
#include "shell/result.hpp"

namespace shell::gtk {

Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> bytes);
// Reads and decodes a regular file of at most kMaxEncodedImageBytes.
Result<std::shared_ptr<Image>> load_image(const std::string& path);

}  // namespace shell::gtk
