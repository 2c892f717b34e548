// The image group: pictures that pages make (blank or from RGBA, from PNG
// or JPEG bytes, from a file) and read back; they live in the resource
// table until the page closes them. Bytes travel as Base64 text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "commands/commands.hpp"
#include "commands/image_decode.hpp"
#include "commands/support.hpp"
#include "gobject.hpp"
#include "paths.hpp"
#include "resources.hpp"

namespace shell::gtk {

namespace {

// Decided from the leading bytes of the data, never from a file name; it selects both the
// completeness check and the decoder.
enum class Format { Png, Jpeg };

// What can be learnt without decoding. The sizes are only what the data claims, so decode_image
// checks them before anything is allocated from them.
struct Header {
  Format format;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t frame = 0;  // JPEG: where the frame header starts
};

// Big-endian, as both formats store numbers: 0x01 0x2C gives 300. The caller must have checked
// that the bytes are there.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// Finds format and size by reading a few bytes, with each offset checked against the end of the
// data first. An empty span matches neither signature and gets the last error.
Result<Header> read_header(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) {
    // The first chunk is IHDR: width and height, big-endian.
    if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
      return fail("the PNG data ends before its header");
    }
    // After the 8 signature bytes come a 4-byte chunk length and the 4-byte type, so the width is
    // at 16, the height at 20, and 24 bytes are enough.
    return Header{Format::Png, be32(b.data() + 16), be32(b.data() + 20)};
  }
  // The third byte already belongs to the next marker, which is why the walk starts at 2 and not
  // at 3.
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    // Walk the marker segments to the first frame header.
    std::size_t i = 2;
    // Four bytes cover a marker and its length field; with fewer left, no further segment can be
    // read.
    while (i + 4 <= b.size()) {
      if (b[i] != 0xFF) return fail("the JPEG data is damaged before its frame header");
      const std::uint8_t marker = b[i + 1];
      if (marker == 0xFF) {  // fill byte
        // A marker may be preceded by several 0xFF bytes. Moving by one makes the last of them the
        // marker's own prefix.
        ++i;
        continue;
      }
      // These markers stand alone: no length field follows, so reading one would take the next
      // marker for a length.
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        i += 2;
        continue;
      }
      // The length counts its own two bytes but not the marker, so a value below 2 is impossible.
      const std::size_t length = be16(b.data() + i + 2);
      if (length < 2) return fail("the JPEG data is damaged before its frame header");
      // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
      // coding conditioning).
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        // Marker, length and one precision byte fill offsets 0 to 4; then come the height at 5 and
        // the width at 7, height first, ending at 9.
        if (i + 9 > b.size()) break;
        return Header{Format::Jpeg, be16(b.data() + i + 7), be16(b.data() + i + 5), i};
      }
      // A segment at 2 with length 16 leads to 20. A length that points past the end stops the
      // loop and gives the error below.
      i += 2 + length;
    }
    return fail("the JPEG data ends before its frame header");
  }
  return fail("the data is neither a PNG nor a JPEG image");
}

// The decoders paint what is missing of a cut-off image and call it whole,
// so the data must reach its end: a PNG its IEND chunk through whole
// chunks, a JPEG its end-of-image marker after the frame header (entropy
// data never holds that byte pair).
Result<> check_complete(const Header& header, std::span<const std::uint8_t> b) {
  if (header.format == Format::Png) {
    std::size_t i = 8;
    while (i + 8 <= b.size()) {
      // Held in 64 bits so that the sum below cannot wrap, even for a length of 0xFFFFFFFF.
      const std::uint64_t length = be32(b.data() + i);
      // Length, type and checksum take 12 bytes around the chunk's data: IHDR at 8 with 13 bytes
      // of data puts the next chunk at 33.
      if (i + 12 + length > b.size()) break;
      if (std::memcmp(b.data() + i + 4, "IEND", 4) == 0) return {};
      i += 12 + std::size_t(length);
    }
    return fail("the PNG data is cut off before its end");
  }
  // Starting at the frame header passes over the end marker of a thumbnail embedded in an earlier
  // segment.
  for (std::size_t i = header.frame; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xD9) return {};
  }
  return fail("the JPEG data is cut off before its end");
}

// Only reads the error, which may be null; freeing it stays with the caller.
std::string gerror_text(GError* error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

// Borrows the decoded picture and copies it into tightly packed RGBA. Both branches yield a
// reference of our own, either an added one or that of a new pixbuf with opaque alpha.
Result<std::shared_ptr<Image>> from_pixbuf(GdkPixbuf* decoded) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_has_alpha(decoded)
                                   ? GDK_PIXBUF(g_object_ref(decoded))
                                   : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  // Adding the alpha channel can fail for lack of memory, hence the null test.
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
    return fail("the image has a pixel format that cannot be read as RGBA");
  }
  const auto width = std::uint32_t(gdk_pixbuf_get_width(pixbuf.get()));
  const auto height = std::uint32_t(gdk_pixbuf_get_height(pixbuf.get()));
  // The earlier check was on the header's numbers; this one is on what the decoder really
  // produced.
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  // Copied row by row because a pixbuf row may be padded: the stride can exceed width * 4, and the
  // last row need not have its padding.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + std::size_t(y) * width * 4, pixels + std::size_t(y) * stride,
                std::size_t(width) * 4);
  }
  return Image::make(width, height, std::move(rgba));
}

// The table shares ownership of the picture, and the returned id is what the page uses to name it.
ResourceTable::Id keep(const AppHandle& app, std::shared_ptr<Image> image) {
  return ResourceTable::of(app).add(std::move(image));
}

// The shared pointer keeps the picture alive for the length of the command, whatever happens to
// its id meanwhile.
Result<std::shared_ptr<Image>> image_arg(const json& args, const AppHandle& app) {
  auto id = args::id(args, "image");
  if (!id) return std::unexpected(id.error());
  return ResourceTable::of(app).get<Image>(*id);
}

}  // namespace

// Runs the cheap checks first and stops at the first failure: encoded size, header, picture
// bounds, completeness, memory budget. Only then does the decoder see the data.
Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxEncodedImageBytes) {
    return fail("the encoded image is larger than " + std::to_string(kMaxEncodedImageBytes) +
                " bytes");
  }
  auto header = read_header(bytes);
  if (!header) return std::unexpected(header.error());
  if (auto r = check_image_size(header->width, header->height); !r)
    return std::unexpected(r.error());
  if (auto r = check_complete(*header, bytes); !r) return std::unexpected(r.error());
  // Four bytes per pixel, multiplied in 64 bits: 1920 by 1080 asks for 8294400 bytes.
  if (auto r = check_image_budget(std::uint64_t(header->width) * header->height * 4); !r) {
    return std::unexpected(r.error());
  }

  GError* error = nullptr;
  // Naming the type keeps the loader from choosing a format of its own, so the header checked
  // above is of the format that gets decoded.
  GObjectPtr<GdkPixbufLoader> loader(
      gdk_pixbuf_loader_new_with_type(header->format == Format::Png ? "png" : "jpeg", &error));
  if (!loader) {
    std::string text = gerror_text(error, "no decoder for this image format");
    g_clear_error(&error);
    return fail(text);
  }
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. The error
  // is passed on only if the write left it unset, as GLib does not allow setting it twice. Closing
  // also finishes the decoding, so its result counts too.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) {
    std::string text = "the image could not be decoded: " + gerror_text(error, "damaged data");
    g_clear_error(&error);
    return fail(text);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return fail("the image could not be decoded: no picture in the data");
  // Copies the pixels while the loader, and with it the pixbuf, is still alive.
  return from_pixbuf(pixbuf);
}

// Opens the path once and does every check and read on that descriptor, then hands the bytes to
// decode_image. Each way out after the open closes the descriptor.
Result<std::shared_ptr<Image>> load_image(const std::string& path) {
  // The system call would read the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos)
    return fail("the image path must not contain a NUL character");
  // A relative path would depend on the process's working directory.
  if (!paths::is_absolute(path)) return fail("the image path '" + path + "' must be absolute");
  // Not blocking on a FIFO, and not reading a device without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail("cannot open '" + path + "': " + std::strerror(errno));
  struct stat st {};
  // Asked of the descriptor, not the path, so the answer holds for the very file that is read. A
  // FIFO or device that could be opened is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("'" + path + "' is not a regular file");
  }
  if (std::uint64_t(st.st_size) > kMaxEncodedImageBytes) {
    ::close(fd);
    return fail("the file '" + path + "' is larger than " + std::to_string(kMaxEncodedImageBytes) +
                " bytes");
  }
  // One byte more than the reported size: a file of 1000 bytes gets room for 1001, so growth past
  // the limit shows up in the check after the loop.
  std::vector<std::uint8_t> bytes(std::size_t(st.st_size) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A signal interrupted the call before it read anything; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      const int e = errno;
      ::close(fd);
      return fail("cannot read '" + path + "': " + std::strerror(e));
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  if (got > kMaxEncodedImageBytes) {
    return fail("the file '" + path + "' is larger than " + std::to_string(kMaxEncodedImageBytes) +
                " bytes");
  }
  // Drops the spare byte, and more if the file shrank after its size was taken.
  bytes.resize(got);
  return decode_image(bytes);
}

// The makers return a resource id, the readers take one as "image". Commands that decode run off
// the main thread, the others on it.
void add_image_commands(CommandRegistry& r) {
  add_on_main(
      r, "image", "from_rgba", [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
        auto width = args::integer(args, "width", 1, kMaxImageSide);
        if (!width) return std::unexpected(width.error());
        auto height = args::integer(args, "height", 1, kMaxImageSide);
        if (!height) return std::unexpected(height.error());
        // The ranges above bound each side alone; this judges the two together before a byte count
        // is worked out from them.
        if (auto c = check_image_size(std::uint64_t(*width), std::uint64_t(*height)); !c) {
          return std::unexpected(c.error());
        }
        Result<std::shared_ptr<Image>> image;
        if (args::find(args, "rgba")) {
          // The limit is one full RGBA picture: 16 by 16 allows 1024 bytes.
          auto rgba = args::bytes(args, "rgba", std::size_t(*width) * std::size_t(*height) * 4);
          if (!rgba) return std::unexpected(rgba.error());
          image = Image::make(std::uint32_t(*width), std::uint32_t(*height), std::move(*rgba));
        } else {
          image = Image::blank(std::uint32_t(*width), std::uint32_t(*height));
        }
        if (!image) return std::unexpected(image.error());
        return keep(app, std::move(*image));
      });
  // Decoded off the event loop: a large picture takes a good part of a second.
  add_off_main(r, "image", "from_bytes",
               [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                 auto bytes = args::bytes(args, "bytes", kMaxEncodedImageBytes);
                 if (!bytes) return std::unexpected(bytes.error());
                 auto image = decode_image(*bytes);
                 if (!image) return std::unexpected(image.error());
                 return keep(app, std::move(*image));
               });
  add_off_main(r, "image", "from_path",
               [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                 auto path = args::text(args, "path");
                 if (!path) return std::unexpected(path.error());
                 // Here the file is read off the main thread as well, so a slow disk does not hold
                 // up the event loop.
                 auto image = load_image(*path);
                 if (!image) return std::unexpected(image.error());
                 return keep(app, std::move(*image));
               });
  add_on_main(r, "image", "rgba",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto image = image_arg(args, app);
                if (!image) return std::unexpected(image.error());
                // Base64 needs four characters for three bytes, so the reply is about a third
                // larger than the pixels.
                return args::base64((*image)->rgba());
              });
  add_on_main(r, "image", "size",
              [](const json& args, const Caller&, AppHandle& app) -> Result<json> {
                auto image = image_arg(args, app);
                if (!image) return std::unexpected(image.error());
                return size_json((*image)->width(), (*image)->height());
              });
}

}  // namespace shell::gtk
