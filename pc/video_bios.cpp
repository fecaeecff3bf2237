// SPDX-License-Identifier: GPL-2.0-or-later
#include "video_bios.h"

namespace pc {

namespace {

constexpr std::uint8_t GreyRamp[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                        28, 32, 36, 40, 45, 50, 56, 63};

// The five steps from the low to the high value of one hue group.
struct HueGroup {
  std::uint8_t steps[5];
};
constexpr HueGroup HueGroups[9] = {
    {{0, 16, 31, 47, 63}},  {{31, 39, 47, 55, 63}}, {{45, 49, 54, 58, 63}},
    {{0, 7, 14, 21, 28}},   {{14, 17, 21, 24, 28}}, {{20, 22, 24, 26, 28}},
    {{0, 4, 8, 12, 16}},    {{8, 10, 12, 14, 16}},  {{11, 12, 13, 15, 16}},
};

// Hue h (0..23) of a group, starting at blue and turning through magenta,
// red, yellow, green and cyan.
VgaDac::Color hue(const HueGroup& g, int h) {
  const std::uint8_t* s = g.steps;
  std::uint8_t lo = s[0], hi = s[4];
  int side = h / 4, k = h % 4;
  switch (side) {
    case 0: return {s[k], lo, hi};          // red rises: blue to magenta
    case 1: return {hi, lo, s[4 - k]};      // blue falls: magenta to red
    case 2: return {hi, s[k], lo};          // green rises: red to yellow
    case 3: return {s[4 - k], hi, lo};      // red falls: yellow to green
    case 4: return {lo, hi, s[k]};          // blue rises: green to cyan
    default: return {lo, s[4 - k], hi};     // green falls: cyan to blue
  }
}

// rgbRGB bits of an EGA colour to a 6-bit DAC value per component.
VgaDac::Color ega(int bits) {
  auto level = [bits](int high, int low) {
    return std::uint8_t(((bits >> high) & 1) * 42 + ((bits >> low) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace

std::array<VgaDac::Color, 64> ega_palette() {
  std::array<VgaDac::Color, 64> p{};
  for (int i = 0; i < 64; ++i) p[i] = ega(i);
  return p;
}

std::array<VgaDac::Color, VgaDac::Entries> default_vga_palette() {
  std::array<VgaDac::Color, VgaDac::Entries> p{};
  // The 16 CGA colours: the EGA colour numbers the attribute controller
  // maps them to (brown is 14h, the bright ones 38h..3Fh).
  static constexpr int CgaToEga[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                         0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B,
                                         0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) p[i] = ega(CgaToEga[i]);
  for (int i = 0; i < 16; ++i) p[16 + i] = {GreyRamp[i], GreyRamp[i], GreyRamp[i]};
  for (int g = 0; g < 9; ++g)
    for (int h = 0; h < 24; ++h) p[32 + g * 24 + h] = hue(HueGroups[g], h);
  // 248..255 stay black.
  return p;
}

}  // namespace pc
