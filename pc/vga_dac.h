// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA DAC: 256 palette entries of red, green and blue, 6 bits each.
//
//   3C8h  write  DAC write index: the entry the next data bytes go to; also
//                starts a new red, green, blue triplet
//   3C8h  read   the write index
//   3C7h  write  DAC read index (for reads through 3C9h)
//   3C9h  write  DAC data: red, then green, then blue of the current entry;
//                after the third byte the write index advances by one,
//                wrapping from 255 to 0
//   3C9h  read   DAC data at the read index, the same order and advance
//
// Only the low 6 bits of a data byte are kept (0..63).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class VgaDac {
 public:
  static constexpr std::uint16_t ReadIndexPort = 0x3C7;
  static constexpr std::uint16_t WriteIndexPort = 0x3C8;
  static constexpr std::uint16_t DataPort = 0x3C9;
  static constexpr int Entries = 256;

  struct Color {
    std::uint8_t red, green, blue;
    bool operator==(const Color&) const = default;
  };

  /// A 6-bit DAC value widened to 8 bits as the DAC's converter spans it:
  /// 0 stays 0, 63 becomes 255 (the top bits repeated below).
  static constexpr std::uint8_t to_8_bits(std::uint8_t v) {
    return std::uint8_t((v << 2) | (v >> 4));
  }
  /// An entry's colour in 8 bits a component, packed 0xRRGGBB.
  static constexpr std::uint32_t rgb(Color c) {
    return std::uint32_t(to_8_bits(c.red)) << 16 | std::uint32_t(to_8_bits(c.green)) << 8 |
           to_8_bits(c.blue);
  }

  void set_write_index(std::uint8_t index) { write_index_ = index; write_step_ = 0; }
  void set_read_index(std::uint8_t index) { read_index_ = index; read_step_ = 0; }
  void write_data(std::uint8_t value);
  std::uint8_t read_data();

  /// The entry the next data byte goes to.
  std::uint8_t write_index() const { return write_index_; }
  Color entry(int index) const { return palette_[index]; }
  void set_entry(int index, Color c) { palette_[index] = c; }

  /// The 768 palette bytes, entry 0 first, red, green, blue.
  const std::array<Color, Entries>& palette() const { return palette_; }

 private:
  static std::uint8_t& component(Color& c, int step);

  std::array<Color, Entries> palette_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t write_step_ = 0;
  std::uint8_t read_index_ = 0;
  std::uint8_t read_step_ = 0;
};

}  // namespace pc
