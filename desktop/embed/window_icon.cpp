/*
 * Holds the window icon as constant bytes, raw pixels at one size and PNG files at two, and hands
 * out views of them.
 */
#include <cstdint>

#include "asset_provider.hpp"

namespace mirovane {
namespace {

constexpr std::uint8_t window_icon_rgba[] = {
#include "window_icon_rgba.inc"
};
// 4096 bytes, four a pixel: data of another size stops the build.
static_assert(sizeof window_icon_rgba == 32 * 32 * 4);

constexpr std::uint8_t icon_128_png[] = {
#include "icon_128_png.inc"
};
constexpr std::uint8_t icon_256_png[] = {
#include "icon_256_png.inc"
};

}  // namespace

shell::Icon default_window_icon() { return shell::Icon{32, 32, window_icon_rgba}; }

std::vector<std::span<const std::uint8_t>> window_icon_pngs() {
  return {icon_128_png, icon_256_png};
}

}  // namespace mirovane
