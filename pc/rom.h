// SPDX-License-Identifier: GPL-2.0-or-later
// The BIOS ROM: segment F000h, 64 KiB, read only.
//
//   F000:FA6Eh  8x8 character font, codes 0..127, 8 bytes a glyph, top row
//               first, bit 7 the leftmost pixel (1024 bytes, to FE6Dh)
//   F000:FFF0h  reset vector: JMP FAR F000:E05Bh
//   F000:FFF5h  BIOS date "01/10/84"
//   F000:FFFEh  model byte FCh (AT class)
//
// Everything else reads as zero. An offset is 16 bits, so a read past
// FFFFh continues at offset 0 of the segment.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Rom {
 public:
  static constexpr std::uint16_t Segment = 0xF000;
  static constexpr std::uint16_t FontOffset = 0xFA6E;
  static constexpr int FontGlyphs = 128;
  static constexpr int FontBytes = FontGlyphs * 8;
  static constexpr std::uint16_t ResetVectorOffset = 0xFFF0;
  static constexpr std::uint16_t DateOffset = 0xFFF5;
  static constexpr std::uint16_t ModelOffset = 0xFFFE;
  static constexpr std::uint8_t ModelByte = 0xFC;

  Rom();

  /// The byte at F000:offset.
  std::uint8_t read(std::uint16_t offset) const { return bytes_[offset]; }

 private:
  std::array<std::uint8_t, 0x10000> bytes_{};
};

/// The 8x8 font of codes 0..127 the ROM carries, made at build time from
/// a console font.
extern const std::uint8_t RomFont8x8[Rom::FontBytes];

}  // namespace pc
