#include <cstdint>

#include "asset_provider.hpp"

namespace mirovane {
namespace {

constexpr std::uint8_t window_icon_rgba[] = {
#include "window_icon_rgba.inc"
};
static_assert(sizeof window_icon_rgba == 32 * 32 * 4);

}  // namespace

shell::Icon default_window_icon() { return shell::Icon{32, 32, window_icon_rgba}; }

}  // namespace mirovane
