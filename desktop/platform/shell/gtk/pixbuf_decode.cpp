/*
 * Decodes PNG or JPEG bytes through a GdkPixbuf loader and converts between pixbufs and plain
 * RGBA. decode_pixels builds on decode_pixbuf and passes the picture to rgba_of, while
 * pixbuf_of_rgba goes the other way. Failures of the decoder come back as a Result with GLib's
 * message where there is one.
 */
#include "pixbuf_decode.hpp"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gobject.hpp"

namespace shell::gtk {

namespace {

std::string error_text(const GErrorPtr& error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

Result<Pixels> rgba_of(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return fail("the image has a pixel format that cannot be read as RGBA");
  }
  const auto width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const auto stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width < 0 || height < 0 || stride < 0) return fail("the decoded image has no size");
  // Rows may be padded, but the last one need not be: two rows of 5 RGB pixels with a stride of 16
  // take 16 + 15 = 31 bytes, so the real length is passed along.
  return rows_to_rgba(std::uint32_t(width), std::uint32_t(height), std::size_t(stride),
                      gdk_pixbuf_get_n_channels(pixbuf),
                      {gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf)});
}

}  // namespace

Result<GdkPixbuf*> decode_pixbuf(ImageFormat format, std::span<const std::uint8_t> bytes) {
  GError* raw = nullptr;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(
      gdk_pixbuf_loader_new_with_type(format == ImageFormat::Png ? "png" : "jpeg", &raw));
  GErrorPtr error(raw);
  if (!loader) return fail(error_text(error, "no decoder for this image format"));
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  // The write's error moves into its owner and raw is cleared, as GLib wants an empty error slot
  // for the next call. The loader must be closed even after a failed write; that close reports no
  // error, so the first one stays.
  error.reset(raw);
  raw = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  if (raw) error.reset(raw);
  if (!written || !closed)
    return fail("the image could not be decoded: " + error_text(error, "damaged data"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return fail("the image could not be decoded: no picture in the data");
  // The loader drops its own reference when it goes at return, so the caller gets a new one.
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
  // The width is widened before multiplying, so the product is not cut to 32 bits. A 2 by 3
  // picture needs 24 bytes.
  if (width == 0 || height == 0 || rgba.size() != std::size_t(width) * height * 4) return nullptr;
  GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(width),
                                   int(height), int(width * 4));
}

}  // namespace shell::gtk
