// The mode 13h screen as text for a colour terminal: every character cell
// is an upper half block (U+2580, UTF-8), its foreground the upper pixel
// and its background the lower one, so a cell is two square pixels.
//
//   layout    the window's scaler (picture_scaler.h) on columns x
//             (2 x rows) half cells: 4:3, centred, the cells around it
//             black; nearest neighbour, half cell (x, y) of the picture
//             showing screen pixel (x * 320 / w, y * 200 / h). At most
//             MaxColumns x MaxRows cells are drawn, in the middle of a
//             larger terminal (cleared around them), so that memory stays
//             bounded whatever size a terminal reports
//   colours   24-bit ("ESC[38;2;R;G;Bm", "ESC[48;2;R;G;Bm"), or the
//             nearest of the 240 fixed colours of a 256-colour terminal
//             (16..255: the 6x6x6 cube and the grey ramp; "ESC[38;5;Nm")
//   updates   only cells whose two colours changed since the last picture
//             are sent; a colour only when it differs from the one the
//             terminal is drawing with; a cell of one colour is a blank
//             on that background; the cursor moves with "ESC[nC" along a
//             line and "ESC[row;colH" elsewhere
//
// After Layout() the next Draw() sends every cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "picture_scaler.h"

namespace pc {

enum class TerminalColors { Direct, Palette256 };

/// The 256-colour index (16..255) nearest to an 8-bit red, green, blue.
int NearestXtermColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

class TerminalPicture {
 public:
  /// The most cells drawn: four times the screen's pixels across, two
  /// times down (each cell two half cells).
  static constexpr int MaxColumns = 4 * FrameBuffer::Width, MaxRows = 4 * FrameBuffer::Height / 2;

  explicit TerminalPicture(TerminalColors colors) : colors_(colors) {}

  /// Lays the picture out on `columns` x `rows` cells.
  void Layout(int columns, int rows);
  /// The picture in half cells of the cells drawn.
  const PictureRect& picture() const { return scaler_.picture(); }

  /// Appends to `out` what turns the terminal's cells from the last
  /// picture drawn into `screen`.
  void Draw(const ScreenView& screen, std::string& out);

 private:
  struct Cell {
    std::uint32_t upper, lower;  // 0xRRGGBB, or a 256-colour index
    bool operator==(const Cell&) const = default;
  };
  void SetColors(std::uint32_t fg, bool set_fg, std::uint32_t bg, std::string& out);

  TerminalColors colors_;
  int columns_ = 0, rows_ = 0;      // the cells drawn
  int left_ = 0, top_ = 0;          // where they begin in the terminal
  bool clear_first_ = false;        // the terminal is larger: clear it first
  PictureScaler scaler_;
  std::vector<std::uint32_t> half_cells_;  // the scaler's output, a colour each
  std::vector<bool> row_changed_;   // per cell row, in the last Draw()
  std::vector<Cell> shown_;      // what the terminal shows; empty: unknown
  std::vector<Cell> next_;
  std::int64_t fg_ = -1, bg_ = -1;  // the terminal's drawing colours; -1 unknown
};

}  // namespace pc
