// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen_colors.h"

namespace pc {

RgbTable screen_rgb(const ScreenView& screen) {
  // Starts uninitialised; the loop must fill all VgaDac::Entries elements before the return.
  RgbTable rgb;
  for (int i = 0; i < VgaDac::Entries; ++i) rgb[std::size_t(i)] = entry_rgb(screen, i);
  return rgb;
}

}  // namespace pc
