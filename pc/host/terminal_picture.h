// SPDX-License-Identifier: GPL-2.0-or-later
// The mode 13h screen as text for a colour terminal or a caller's ANSI-BBS
// terminal program.
//
//   cells     with half blocks (UTF-8 U+2580, or code page 437's 0xDF):
//             foreground the upper pixel, background the lower one, so a
//             cell holds two pixels; a cell of one colour is a blank on
//             that background. Plain cells: one pixel a cell, a blank on
//             its colour, where the character set has no half blocks.
//   layout    the window's scaler (picture_scaler.h) on the cells' pixels,
//             4:3 for the cell shape given (two half cells square unless
//             told otherwise), centred; nearest neighbour, pixel (x, y)
//             of the picture showing screen pixel (x * 320 / w,
//             y * 200 / h). At most MaxColumns x MaxRows cells are drawn,
//             in the middle of a larger terminal (cleared around them), so
//             that memory stays bounded whatever size a terminal reports
//   colours   24-bit ("ESC[38;2;R;G;Bm"); the nearest of the 240 fixed
//             colours of a 256-colour terminal (16..255: the 6x6x6 cube
//             and the grey ramp); the nearest of 16 or 8 (the VGA text
//             colours); or ANSI-BBS: 16 foregrounds, the bright ones as
//             bold, and 8 backgrounds, a cell of two bright colours taking
//             the lower half block (0xDC) or the full block (0xDB) where
//             that keeps its colours. The sequences of palette colours are
//             the terminal's own (terminfo's setaf and setab) where given.
//   updates   only cells whose colours changed since the last picture are
//             sent, a colour only when it differs from the one the
//             terminal is drawing with; the cursor moves with "ESC[nC"
//             along a line and "ESC[row;colH" elsewhere
//   text band where the cells are too coarse for a band of the screen's
//             rows to be read as pixels (fewer than 16 pixel rows for it in
//             the picture; for a door always), those rows are drawn as
//             text: the band's characters in its colour on black, in the
//             middle cell row of the band, the others black
//   margin    the black cells around the picture are painted again, in
//             every picture, beside and around each row that changed
//             (erased where erasing paints the background, else blanks);
//             after a picture the cursor is parked at the top left
//
// After layout() the next draw() sends every cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "picture_scaler.h"
#include "terminal_drawing.h"

namespace pc {

enum class TerminalColors { Direct, Palette256, Palette16, Palette8, Bbs16 };
enum class TerminalCharset { Utf8, Cp437, Plain };

/// How a terminal is spoken to.
struct TerminalKind {
  TerminalColors colors = TerminalColors::Palette256;
  TerminalCharset charset = TerminalCharset::Utf8;
  /// Per palette colour, the sequence that makes it the foreground or the
  /// background; empty: the ANSI parameters (3n and 4n, 9n and 10n,
  /// 38;5;n and 48;5;n) in one sequence.
  std::vector<std::string> foreground, background;
  bool erase_fills = true;   // erasing paints the current background (bce)
  bool erase_cells = true;   // "ESC[nX" erases n cells (ech)
  /// The bottom right cell is never written: on an ANSI-BBS screen that
  /// scrolls it.
  bool spare_last_cell = false;
};

/// A character cell's height and width in any unit (pixels).
struct CellShape {
  int height = 2, width = 1;
};

/// How to speak to a terminal of terminfo entry `entry` (null: the
/// database has none), given COLORTERM and the locale's character set
/// (either may be null); and for a door, the ANSI-BBS kind.
TerminalKind terminal_kind_for(const TerminfoEntry* entry, const char* colorterm, const char* codeset);
TerminalKind door_kind();

/// The half-block drawing for `setting`: the door's kind, or the
/// terminal's from its entry, COLORTERM and the locale's character set;
/// refused for a terminal type of fewer than 8 colours.
std::unique_ptr<TerminalDrawing> make_half_block_drawing(const TerminalSetting& setting, std::string& error);

/// The 256-colour index (16..255) nearest to an 8-bit red, green, blue.
int nearest_xterm_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
/// The nearest of the first `n` (8 or 16) VGA text colours, in ANSI order
/// (0 black, 1 red, 2 green, 3 brown, 4 blue, ..., 8..15 the bright ones).
int nearest_text_color(std::uint32_t rgb, int n);
/// The 0xRRGGBB of VGA text colour `i` (0..15) in ANSI order.
std::uint32_t text_color_rgb(int i);

class TerminalPicture : public TerminalDrawing {
 public:
  /// The most cells drawn: four times the screen's pixels across, two
  /// times down (each cell two half cells).
  static constexpr int MaxColumns = 4 * FrameBuffer::Width, MaxRows = 4 * FrameBuffer::Height / 2;

  explicit TerminalPicture(TerminalKind kind) : kind_(std::move(kind)) {}

  /// Lays the picture out on `columns` x `rows` cells of `shape`.
  void layout(int columns, int rows, CellShape shape = {});
  /// Lays it out on the terminal's cells, of the shape its pixels give
  /// where it reports them.
  void layout(const TerminalSize& size) override;
  /// The picture in the pixels of the cells drawn (half cells, or cells).
  const PictureRect& picture() const { return scaler_.picture(); }

  /// Whether a band of `rows` screen rows is drawn as text, and in how
  /// many characters across.
  bool draws_as_text(int rows) const;
  int band_cells() const { return scaler_.picture().w; }

  /// Appends to `out` what turns the terminal's cells from the last
  /// picture drawn into `screen`, with the text band set (set_text_band)
  /// as text where draws_as_text.
  void draw(const ScreenView& screen, std::string& out) override { draw(screen, out, text_band_); }
  /// The same with `band`.
  void draw(const ScreenView& screen, std::string& out, const TextBand* band);
  int text_cells() const override { return band_cells(); }
  void set_text_band(const TextBand* band) override { text_band_ = band; }

 private:
  struct Cell {
    std::uint32_t upper, lower;  // 0xRRGGBB, or a palette index
    char text = 0;  // a character, upper its colour, lower its background
    bool operator==(const Cell&) const = default;
  };
  void set_colors(std::uint32_t fg, bool set_fg, std::uint32_t bg, std::string& out);
  void move_to(int x, int y, std::string& out);
  void send_cell(Cell cell, std::string& out);
  void paint_margin(int y, int from, int to, std::string& out);
  int units_per_cell() const { return kind_.charset == TerminalCharset::Plain ? 1 : 2; }

  TerminalKind kind_;
  const TextBand* text_band_ = nullptr;
  int columns_ = 0, rows_ = 0;      // the cells drawn
  int left_ = 0, top_ = 0;          // where they begin in the terminal
  bool clear_first_ = false;        // the terminal is larger: clear it first
  PictureScaler scaler_;
  std::vector<std::uint32_t> units_;  // the scaler's output, a colour each
  std::vector<bool> row_changed_;   // per cell row, in this draw()
  std::vector<Cell> shown_;      // what the terminal shows; empty: unknown
  std::uint32_t border_ = 0;
  std::int64_t fg_ = -1, bg_ = -1;  // the terminal's drawing colours; -1 unknown
  int cursor_x_ = -1, cursor_y_ = -1;  // where the cursor is; -1 unknown
};

}  // namespace pc
