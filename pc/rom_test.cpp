// SPDX-License-Identifier: GPL-2.0-or-later
#include "rom.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace pc {
namespace {

// The console font the ROM was made from, read here on its own.
std::vector<std::uint8_t> console_font() {
  std::vector<std::uint8_t> bytes;
  gzFile in = gzopen(QUORVANE_ROM_FONT, "rb");
  // The empty result fails the size check in the font test, which then prints the path.
  if (!in) return bytes;
  // The int keeps a font byte of FFh apart from the -1 that ends the loop.
  for (int c; (c = gzgetc(in)) != -1;) bytes.push_back(std::uint8_t(c));
  gzclose(in);
  return bytes;
}

std::size_t glyph_offset(const std::vector<std::uint8_t>& psf) {
  if (psf[0] == 0x36) return 4;  // PSF1
  // The size is stored low byte first: 20h 00h gives 32.
  return psf[8] | (psf[9] << 8);  // PSF2 header size
}

TEST(RomTest, FontAtFA6EIsTheConsoleFont) {
  std::vector<std::uint8_t> psf = console_font();
  // Must come before glyph_offset(), which indexes the header without checking the length.
  ASSERT_GE(psf.size(), 4u + 1024u) << QUORVANE_ROM_FONT;
  std::size_t base = glyph_offset(psf);
  Rom rom;
  for (int i = 0; i < Rom::FontBytes; ++i)
    ASSERT_EQ(rom.read(std::uint16_t(0xFA6E + i)), psf[base + i]) << "font byte " << i;
}

TEST(RomTest, GlyphOfAIsALetterA) {
  // The font is chosen by the build, so these rows are compared only when the path names the font
  // they were drawn from.
  if (std::string(QUORVANE_ROM_FONT).find("cp850-8x8") == std::string::npos)
    GTEST_SKIP() << "the picture below is that of cp850-8x8";
  const std::uint8_t a[8] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};
  Rom rom;
  // Glyph 65 starts 520 bytes into the font, at FC76h.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(rom.read(std::uint16_t(0xFA6E + 65 * 8 + r)), a[r]) << r;
}

TEST(RomTest, ResetVectorDateAndModel) {
  Rom rom;
  const std::uint8_t jump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rom.read(std::uint16_t(0xFFF0 + i)), jump[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rom.read(std::uint16_t(0xFFF5 + i)), "01/10/84"[i]);
  EXPECT_EQ(rom.read(0xFFFE), 0xFC);
  EXPECT_EQ(rom.read(0x0000), 0x00);
  // FA6Eh plus 1024 bytes is FE6Eh.
  EXPECT_EQ(rom.read(0xFE6E), 0x00);  // just past the font
}

}  // namespace
}  // namespace pc
