// SPDX-License-Identifier: GPL-2.0-or-later
#include "advert.h"

#include <algorithm>
#include <cmath>

#include "runtime.h"

namespace advert {

namespace {

// Draws the scrolling message and the colour bars through the emulated PC's ports and video
// memory. SetUp fills the tables, gives each of the top 180 rows a palette entry of its own and
// resets the counters, so it must run before Frame. Frame then moves the bars by rewriting palette
// entries, with no pixel redrawn, and shifts the scroll band one pixel left before drawing the
// next glyph column at the right edge. BarPhase and ScrollColumn carry the position from frame to
// frame, and Advert repeats Frame until a key waits.
constexpr char Message[] =
    "........ Kestrum BBS - 555-010-0142 - Sys: Grimwalder  Remotes:  The "
    "Vankelbur, Copper Beetle - ZYB Distro, Murkwel, KVQ - Warez, Virii, etc. "
    "28.8k";

constexpr std::array<std::uint8_t, 256> ShortString(const char* s) {
  std::array<std::uint8_t, 256> str{};
  int n = 0;
  while (s[n] != 0 && n < 255) {
    str[n + 1] = std::uint8_t(s[n]);
    ++n;
  }
  str[0] = std::uint8_t(n);
  return str;
}

}  // namespace

std::array<std::uint8_t, 256> ScrollText = ShortString(Message);

const Table<std::uint8_t, 45> BarColors = {{
    7,  7,  63, 15, 15, 63, 23, 23, 63, 31, 31, 63, 39, 39, 63,
    47, 47, 63, 55, 55, 63, 63, 63, 63, 55, 55, 63, 47, 47, 63,
    39, 39, 63, 31, 31, 63, 23, 23, 63, 15, 15, 63, 7,  7,  63,
}};

Table<Table<std::uint8_t, 8>, 256> FontTable;
Table<std::int16_t, Phases> WaveTable;
Table<std::int16_t, Bars> BarPhase;
std::int16_t ScrollColumn;

void SetVideoMode(std::uint8_t Mode) {
  pc::Registers r;
  r.set_ah(0x00);
  r.set_al(Mode);
  pc::Intr(0x10, r);
}

void SetColor(std::uint8_t Index, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
  pc::PortOut(DacWriteIndex, Index);
  pc::PortOut(DacData, Red);
  pc::PortOut(DacData, Green);
  pc::PortOut(DacData, Blue);
}

void BuildWaveTable() {
  // pi/100 as the original held it in a real type with a 40-bit mantissa:
  // 0.031415926535885, a little under pi/100 (0.0314159265358979...). It is
  // kept as it is, and not "corrected", since the table is the original's.
  const double Step = 0.031415926535885;
  // The sum runs from 1 (i = 150) to 161 (i = 50), so a bar's 15 entries end at 175 at most, clear
  // of entry 0 and of TextColor.
  for (int i = 1; i <= Phases; ++i) {
    std::int32_t sum = std::int32_t(std::lround(80 * std::sin(i * Step))) + 81;
    WaveTable[i] = std::int16_t(sum);
  }
}

void CopyRomFont() {
  for (int i = 1; i <= 256; ++i)
    for (int r = 1; r <= 8; ++r) {
      // The 16-bit offset wraps: for i = 179 row 2 is read at FFFFh and row 3 at 0000h.
      std::uint16_t offset = std::uint16_t(RomFontOffset + 8 * (i - 1) + (r - 1));
      FontTable[i][r] = pc::MemRead(RomSegment, offset);
    }
}

void SetUp() {
  SetVideoMode(GraphicsMode);
  // The ramp's entries go black before its pixels are written, so the ramp never shows.
  for (int i = 1; i <= RampRows; ++i) SetColor(std::uint8_t(i), 0, 0, 0);
  for (int i = 1; i <= RampRows; ++i)
    for (int x = 0; x < ScreenWidth; ++x)
      pc::MemWrite(ScreenSegment, std::uint16_t((i - 1) * ScreenWidth + x), std::uint8_t(i));
  SetColor(TextColor, 63, 63, 0);
  BuildWaveTable();
  for (int i = 1; i <= Bars; ++i) BarPhase[i] = std::int16_t(10 * i);
  CopyRomFont();
  ScrollColumn = 1;
}

void UpdateBars() {
  while (!(pc::PortIn(InputStatusPort) & RetraceBit)) {
  }
  // Waiting for the bit to rise and then to fall lets one retrace pass per call, which paces the
  // frame loop.
  while (pc::PortIn(InputStatusPort) & RetraceBit) {
  }
  for (int b = 1; b <= Bars; ++b) {
    std::int16_t New = WaveTable[BarPhase[b]];
    std::int16_t Previous = BarPhase[b] == 1 ? WaveTable[Phases] : WaveTable[BarPhase[b] - 1];
    // The old place is blanked before the new one is lit because the two overlap: at phase 10
    // entries 103..117 go black, then 106..120 get the colours. The DAC steps to the next entry
    // after every third byte, so one index write serves all 15.
    pc::PortOut(DacWriteIndex, std::uint8_t(Previous));
    for (int i = 1; i <= 45; ++i) pc::PortOut(DacData, 0);
    pc::PortOut(DacWriteIndex, std::uint8_t(New));
    for (int i = 1; i <= 45; ++i) pc::PortOut(DacData, BarColors[i]);
    BarPhase[b] = std::int16_t(BarPhase[b] + 1);
    if (BarPhase[b] > Phases) BarPhase[b] = 1;
  }
}

void DrawColumn(std::int16_t Column) {
  int k = (Column - 1) / 8 + 1;
  int c = (Column - 1) % 8;
  const Table<std::uint8_t, 8>& Glyph = FontTable[ScrollText[k] + 1];
  // Bit 7 is a glyph's leftmost pixel; column 9 gives k = 2, c = 0 and mask 80h.
  std::uint8_t Mask = std::uint8_t(0x80 >> c);
  for (int r = 1; r <= 8; ++r) {
    std::uint16_t At = std::uint16_t((BandTop - 1 + r) * ScreenWidth + 319);
    pc::MemWrite(ScreenSegment, At, (Glyph[r] & Mask) ? TextColor : 0);
  }
}

void Frame() {
  UpdateBars();
  // Going left to right, each pixel is read before it is overwritten.
  for (int y = BandTop; y < BandTop + BandRows; ++y)
    for (int x = 1; x <= 319; ++x) {
      std::uint16_t At = std::uint16_t(y * ScreenWidth + x);
      pc::MemWrite(ScreenSegment, std::uint16_t(At - 1), pc::MemRead(ScreenSegment, At));
    }
  DrawColumn(ScrollColumn);
  ScrollColumn = std::int16_t(ScrollColumn + 1);
  if (ScrollColumn > std::int16_t(ScrollText[0] * 8)) ScrollColumn = 1;
}

bool ValidMessage(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  // Bytes from 128 up are refused whether char is signed (negative) or unsigned (above 126).
  for (char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

bool SetMessage(std::string_view text) {
  if (!ValidMessage(text)) return false;
  ScrollText.fill(0);
  ScrollText[0] = std::uint8_t(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) ScrollText[i + 1] = std::uint8_t(text[i]);
  return true;
}

std::string BandText(int cells, long frames) {
  std::string band(std::size_t(std::max(cells, 0)), ' ');
  int length = ScrollText[0];
  if (length == 0 || frames <= 0) return band;
  // The last column drawn is ScrollColumn - 1 (it has moved on since).
  int last = ScrollColumn == 1 ? length * 8 : ScrollColumn - 1;
  int k = (last - 1) / 8 + 1;  // its character, 1..length
  long drawn = (frames + 7) / 8;  // characters begun so far
  for (int j = 0; j < cells && j < drawn; ++j) {
    // The second modulo brings negative positions back into range: with length 10, k = 2 and j =
    // 2, -1 becomes 9, character 10.
    int c = ((k - 1 - j) % length + length) % length + 1;
    band[std::size_t(cells - 1 - j)] = char(ScrollText[c]);
  }
  return band;
}

int Advert() {
  SetUp();
  do {
    Frame();
  } while (!pc::KeyPressed());
  pc::ReadKey();
  SetVideoMode(TextMode);
  return 0;
}

}  // namespace advert
