// SPDX-License-Identifier: GPL-2.0-or-later
// The colours a host draws a screen in: every palette entry as 8-bit red,
// green and blue (VgaDac::rgb, 0xRRGGBB). The hosts show the graphics
// mode only: in any other mode every entry is black.
#pragma once

#include <array>
#include <cstdint>

#include "host.h"
#include "video_bios.h"

namespace pc {

using RgbTable = std::array<std::uint32_t, VgaDac::Entries>;

/// The 0xRRGGBB colour of palette entry `i` of `screen`.
inline std::uint32_t entry_rgb(const ScreenView& screen, int i) {
  return screen.video_mode == Mode320x200x256 ? VgaDac::rgb(screen.palette[i]) : 0;
}

/// The 0xRRGGBB colour of each palette entry of `screen`.
RgbTable screen_rgb(const ScreenView& screen);

constexpr std::uint8_t red_of(std::uint32_t rgb) { return std::uint8_t(rgb >> 16); }
constexpr std::uint8_t green_of(std::uint32_t rgb) { return std::uint8_t(rgb >> 8); }
constexpr std::uint8_t blue_of(std::uint32_t rgb) { return std::uint8_t(rgb); }

}  // namespace pc
