// What the core checks of an encoded picture before a platform decodes
// it, and reading one from a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/image.hpp"
#include "text/paths.hpp"

namespace shell {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

std::unexpected<Error> file_too_large(const std::string& path) {
  return fail("the file '" + path + "' is larger than " + std::to_string(kMaxEncodedImageBytes) +
              " bytes");
}

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<ImageHeader> read_image_header(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) {
    // The first chunk is IHDR: width and height, big-endian.
    if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
      return fail("the PNG data ends before its header");
    }
    return ImageHeader{ImageFormat::Png, be32(b.data() + 16), be32(b.data() + 20)};
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    // Walk the marker segments to the first frame header.
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
      if (b[i] != 0xFF) return fail("the JPEG data is damaged before its frame header");
      const std::uint8_t marker = b[i + 1];
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        i += 2;
        continue;
      }
      const std::size_t length = be16(b.data() + i + 2);
      if (length < 2) return fail("the JPEG data is damaged before its frame header");
      const bool frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (i + 9 > b.size()) break;
        return ImageHeader{ImageFormat::Jpeg, be16(b.data() + i + 7), be16(b.data() + i + 5), i};
      }
      i += 2 + length;
    }
    return fail("the JPEG data ends before its frame header");
  }
  return fail("the data is neither a PNG nor a JPEG image");
}

// Decoders paint what is missing of a cut-off image and call it whole,
// so the data must reach its end: a PNG its IEND chunk through whole
// chunks, a JPEG its end-of-image marker, found by walking its segments
// from the frame header (a table's bytes may hold that pair; entropy data
// never does, an FF there is followed by 00 or a restart marker).
Result<> check_image_complete(const ImageHeader& header, std::span<const std::uint8_t> b) {
  if (header.format == ImageFormat::Png) {
    std::size_t i = 8;
    while (i + 8 <= b.size()) {
      const std::uint64_t length = be32(b.data() + i);
      if (i + 12 + length > b.size()) break;
      if (std::memcmp(b.data() + i + 4, "IEND", 4) == 0) return {};
      i += 12 + std::size_t(length);
    }
    return fail("the PNG data is cut off before its end");
  }
  const auto restart = [](std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; };
  std::size_t i = header.frame;
  while (i + 1 < b.size()) {
    // Bytes between segments are skipped, as decoders do.
    if (b[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xD9) return {};
    if (marker == 0xFF || marker == 0x00) {  // fill byte, or a stray stuffed pair
      ++i;
      continue;
    }
    if (restart(marker) || marker == 0x01) {  // markers without a length
      i += 2;
      continue;
    }
    if (i + 4 > b.size()) break;
    i += 2 + be16(b.data() + i + 2);
    if (marker != 0xDA) continue;
    // A scan's entropy data runs to the next marker that is not a stuffed
    // FF or a restart.
    while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0x00 && !restart(b[i + 1]))) ++i;
  }
  return fail("the JPEG data is cut off before its end");
}

Result<Pixels> rows_to_rgba(std::uint32_t width, std::uint32_t height, std::size_t stride,
                            int channels, std::span<const std::uint8_t> data) {
  if (channels != 3 && channels != 4) {
    return fail("the image has a pixel format that cannot be read as RGBA");
  }
  if (auto r = check_image_size(width, height); !r) return std::unexpected(r.error());
  const std::size_t row = std::size_t(width) * std::size_t(channels);
  // Within the bounds above, none of these products can overflow.
  if (width == 0 || height == 0 || stride < row ||
      data.size() < stride * (std::size_t(height) - 1) + row) {
    return fail("the decoded image's rows do not fit its data");
  }
  Pixels out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = data.data() + std::size_t(y) * stride;
    std::uint8_t* to = out.rgba.data() + std::size_t(y) * width * 4;
    if (channels == 4) {
      std::memcpy(to, in, row);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += 3, to += 4) {
      to[0] = in[0];
      to[1] = in[1];
      to[2] = in[2];
      to[3] = 255;
    }
  }
  return out;
}

Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> bytes,
                                            const ImageDecoder& decoder) {
  if (bytes.size() > kMaxEncodedImageBytes) {
    return fail("the encoded image is larger than " + std::to_string(kMaxEncodedImageBytes) +
                " bytes");
  }
  auto header = read_image_header(bytes);
  if (!header) return std::unexpected(header.error());
  if (auto r = check_image_size(header->width, header->height); !r)
    return std::unexpected(r.error());
  if (auto r = check_image_complete(*header, bytes); !r) return std::unexpected(r.error());
  if (auto r = check_image_budget(std::uint64_t(header->width) * header->height * 4); !r) {
    return std::unexpected(r.error());
  }
  auto pixels = decoder(header->format, bytes);
  if (!pixels) return std::unexpected(pixels.error());
  if (auto r = check_image_size(pixels->width, pixels->height); !r)
    return std::unexpected(r.error());
  return Image::make(pixels->width, pixels->height, std::move(pixels->rgba));
}

Result<std::shared_ptr<Image>> load_image(const std::string& path, const ImageDecoder& decoder) {
  // The system call would read the path only up to the NUL: another file.
  if (path.find('\0') != std::string::npos)
    return fail("the image path must not contain a NUL character");
  if (!paths::is_absolute(path)) return fail("the image path '" + path + "' must be absolute");
  // Not blocking on a FIFO, and not reading a device without end.
  const Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return fail("cannot open '" + path + "': " + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail("'" + path + "' is not a regular file");
  }
  if (std::uint64_t(st.st_size) > kMaxEncodedImageBytes) return file_too_large(path);
  std::vector<std::uint8_t> bytes(std::size_t(st.st_size) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read '" + path + "': " + std::strerror(errno));
    if (n == 0) break;
    got += std::size_t(n);
  }
  if (got > kMaxEncodedImageBytes) return file_too_large(path);
  bytes.resize(got);
  return decode_image(bytes, decoder);
}

}  // namespace shell
