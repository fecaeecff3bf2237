// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen_colors.h"

#include "video_bios.h"

namespace pc {

// Converts the whole palette anew on each call; outside Mode320x200x256 it returns before reading
// screen.palette at all.
RgbTable screen_rgb(const ScreenView& screen) {
  RgbTable rgb{};  // black
  if (screen.video_mode != Mode320x200x256) return rgb;
  for (int i = 0; i < VgaDac::Entries; ++i) rgb[std::size_t(i)] = VgaDac::rgb(screen.palette[i]);
  return rgb;
}

}  // namespace pc
