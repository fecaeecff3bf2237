// SPDX-License-Identifier: GPL-2.0-or-later
// advert: a full-screen advertisement in 320x200, 256 colours. Four
// colour bars sweep up and down by palette writes alone, in step with the
// vertical retrace, while a one-line message scrolls along the scroll band
// near the bottom, until a key is pressed.
//
// The program runs on the emulated PC (pc/) through its run-time calls:
// ports, interrupts, segment memory and the key test and key read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace advert {

/// A table indexed from 1 to N.
template <typename T, int N>
struct Table {
  std::array<T, N> items{};
  T& operator[](int i) { return items[i - 1]; }
  const T& operator[](int i) const { return items[i - 1]; }
};

// The video modes, set through the video BIOS: 13h, 320x200 in 256
// colours, and 3, the 80x25 text mode it returns to.
inline constexpr std::uint8_t GraphicsMode = 0x13;
inline constexpr std::uint8_t TextMode = 0x03;

// The screen: mode 13h, pixel (x, y) at A000h:y*320+x.
inline constexpr std::uint16_t ScreenSegment = 0xA000;
inline constexpr int ScreenWidth = 320;
inline constexpr int RampRows = 180;  // rows 0..179: row y shows entry y+1
inline constexpr std::uint8_t TextColor = 181;
inline constexpr int BandTop = 185;  // the scroll band: rows 185..192
inline constexpr int BandRows = 8;
inline constexpr int Phases = 200;
inline constexpr int Bars = 4;

// The VGA ports and the ROM font.
inline constexpr std::uint16_t DacWriteIndex = 0x3C8;
inline constexpr std::uint16_t DacData = 0x3C9;
inline constexpr std::uint16_t InputStatusPort = 0x3DA;
inline constexpr std::uint8_t RetraceBit = 0x08;
inline constexpr std::uint16_t RomSegment = 0xF000;
inline constexpr std::uint16_t RomFontOffset = 0xFA6E;

/// The message: a length byte, then 255 character bytes (zero past the end);
/// the board's own unless SetMessage gave another before the set-up.
extern std::array<std::uint8_t, 256> ScrollText;
/// A colour bar's 15 colours, red, green, blue (6 bits each), colour 1 first.
extern const Table<std::uint8_t, 45> BarColors;
/// Copy of the ROM font: FontTable[c+1][r] is row r of code c's glyph.
extern Table<Table<std::uint8_t, 8>, 256> FontTable;
/// Palette position of a colour bar for each phase 1..200.
extern Table<std::int16_t, Phases> WaveTable;
/// Current phase of each colour bar.
extern Table<std::int16_t, Bars> BarPhase;
/// Scroll column counter, 1..Length(ScrollText)*8.
extern std::int16_t ScrollColumn;

void SetVideoMode(std::uint8_t Mode);
void SetColor(std::uint8_t Index, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue);
void BuildWaveTable();
void CopyRomFont();
/// From program start to the first frame: mode 13h, the black row ramp,
/// the text colour and the tables.
void SetUp();

/// Waits for the retrace, then moves the four colour bars one phase on.
void UpdateBars();
/// Draws the pixel column Column of the message at x = 319 in the band.
void DrawColumn(std::int16_t Column);
/// One frame: the bars, the scroll, the new column and the counter.
void Frame();
/// Takes `text` as the message in place of the board's: printable ASCII
/// (codes 32..126, which the ROM font draws), 1 to 255 characters; false,
/// and ScrollText as it was, otherwise.
bool SetMessage(std::string_view text);
bool ValidMessage(std::string_view text);
inline constexpr const char* MessageRule = "--message wants 1 to 255 printable ASCII characters";
/// The band as `cells` characters, for a screen too coarse to show the
/// font: the character being drawn at x = 319 last, the ones drawn before
/// it to its left, blanks where none has been drawn yet (`frames` frames
/// done). One character moves on every 8 frames, as the pixels do.
std::string BandText(int cells, long frames);

/// The whole program after the run-time has started: the set-up, the
/// frame loop until a key, then text mode. Returns the exit code.
int Advert();

}  // namespace advert
