#include "pixbuf_decode.hpp"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gobject.hpp"

namespace shell::gtk {

namespace {

std::string error_text(const GErrorPtr& error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

Result<Pixels> rgba_of(GdkPixbuf* decoded) {
  auto pixbuf = gdk_pixbuf_get_has_alpha(decoded)
                    ? GObjectPtr<GdkPixbuf>::ref(decoded)
                    : GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
    return fail("the image has a pixel format that cannot be read as RGBA");
  }
  const auto width = std::uint32_t(gdk_pixbuf_get_width(pixbuf.get()));
  const auto height = std::uint32_t(gdk_pixbuf_get_height(pixbuf.get()));
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  Pixels out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(out.rgba.data() + std::size_t(y) * width * 4, pixels + std::size_t(y) * stride,
                std::size_t(width) * 4);
  }
  return out;
}

}  // namespace

Result<GdkPixbuf*> decode_pixbuf(ImageFormat format, std::span<const std::uint8_t> bytes) {
  GError* raw = nullptr;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(
      gdk_pixbuf_loader_new_with_type(format == ImageFormat::Png ? "png" : "jpeg", &raw));
  GErrorPtr error(raw);
  if (!loader) return fail(error_text(error, "no decoder for this image format"));
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  error.reset(raw);
  raw = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  if (raw) error.reset(raw);
  if (!written || !closed)
    return fail("the image could not be decoded: " + error_text(error, "damaged data"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return fail("the image could not be decoded: no picture in the data");
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

Result<Pixels> decode_pixels(ImageFormat format, std::span<const std::uint8_t> bytes) {
  auto decoded = decode_pixbuf(format, bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(*decoded);
  return rgba_of(pixbuf.get());
}

GdkPixbuf* pixbuf_of_rgba(std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4) return nullptr;
  GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                   int(height), int(width * 4));
}

}  // namespace shell::gtk
