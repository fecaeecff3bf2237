// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS video service, interrupt 10h, function AH = 00h (set video
// mode, AL = mode):
//
//   AL bit 7 clear  the display memory is cleared (mode 13h: the 64 KiB at
//                   A000h to index 0; mode 3: the text page at B800h to
//                   blank characters 0720h) and the mode's default palette
//                   is loaded into the DAC
//   AL bit 7 set    the display memory and the palette are kept
//
// Modes: 13h (320x200, 256 colours) and 3 (80x25 colour text). The default
// 256-colour palette: entries 0..15 the 16 CGA colours (0 black), 16..31 a
// grey ramp, 32..247 nine groups of 24 hues (three intensities times three
// saturations), 248..255 black. Text mode loads the 64 EGA colours into
// entries 0..63.
#pragma once

#include <array>
#include <cstdint>

#include "vga_dac.h"

namespace pc {

inline constexpr std::uint8_t ModeText80x25 = 0x03;
inline constexpr std::uint8_t Mode320x200x256 = 0x13;
inline constexpr std::uint8_t ModeKeepMemoryBit = 0x80;
inline constexpr std::uint16_t TextSegment = 0xB800;
inline constexpr int TextPageBytes = 80 * 25 * 2;
inline constexpr std::uint8_t TextBlankAttribute = 0x07;  // light grey on black

/// The palette mode 13h loads, 6-bit values.
std::array<VgaDac::Color, VgaDac::Entries> default_vga_palette();
/// The 64 EGA colours text mode loads into entries 0..63.
std::array<VgaDac::Color, 64> ega_palette();

}  // namespace pc
