// A decoder's rows (any stride, three or four channels, a last row without
// padding) into RGBA, against the plain reading of each pixel.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.hpp"
#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Mostly small pictures; now and then a side at or past the bounds.
  const bool huge = in.ConsumeIntegralInRange(0, 15) == 0;
  const auto width = huge ? in.ConsumeIntegral<std::uint32_t>() : in.ConsumeIntegralInRange<std::uint32_t>(0, 48);
  const auto height = huge ? in.ConsumeIntegral<std::uint32_t>() : in.ConsumeIntegralInRange<std::uint32_t>(0, 48);
  const int channels = in.ConsumeIntegralInRange(0, 5);
  const std::size_t row = std::size_t(width) * std::size_t(channels);
  // A stride below, at or above the row's length.
  const std::size_t stride = in.ConsumeBool() ? row + in.ConsumeIntegralInRange<std::size_t>(0, 7)
                                              : in.ConsumeIntegralInRange<std::size_t>(0, row + 8);
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();

  const auto out = shell::rows_to_rgba(width, height, stride, channels, bytes);
  const bool fits = (channels == 3 || channels == 4) && width > 0 && height > 0 &&
                    shell::check_image_size(width, height).has_value() && stride >= row &&
                    bytes.size() >= stride * (std::size_t(height) - 1) + row;
  FUZZ_CHECK(out.has_value() == fits);
  if (!out) return 0;
  FUZZ_CHECK(out->width == width && out->height == height);
  FUZZ_CHECK(out->rgba.size() == std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* want = bytes.data() + std::size_t(y) * stride + std::size_t(x) * channels;
      const std::uint8_t* got = out->rgba.data() + (std::size_t(y) * width + x) * 4;
      FUZZ_CHECK(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]);
      FUZZ_CHECK(got[3] == (channels == 4 ? want[3] : 255));
    }
  }
  return 0;
}
