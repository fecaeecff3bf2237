#include "terminal_picture.h"

#include <algorithm>
#include <cstdio>

#include "screen_colors.h"

namespace pc {

namespace {

constexpr char UpperHalfBlock[] = "\xE2\x96\x80";  // U+2580
constexpr std::uint32_t Black = 0;

// The six levels of each primary in the 256-colour cube.
constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Square(int v) { return v * v; }

void AppendNumber(std::string& out, std::uint32_t v) {
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%u", v);
  out.append(digits, std::size_t(n));
}

}  // namespace

int NearestXtermColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  auto nearest_level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(CubeLevels[i] - v) < std::abs(CubeLevels[best] - v)) best = i;
    return best;
  };
  int r = nearest_level(red), g = nearest_level(green), b = nearest_level(blue);
  int cube = 16 + 36 * r + 6 * g + b;
  int cube_distance =
      Square(CubeLevels[r] - red) + Square(CubeLevels[g] - green) + Square(CubeLevels[b] - blue);
  // The grey ramp: 232..255 are 8, 18, ..., 238.
  int mean = (red + green + blue) / 3;
  int k = std::clamp((mean - 8 + 5) / 10, 0, 23);
  int grey = 8 + 10 * k;
  int grey_distance = Square(grey - red) + Square(grey - green) + Square(grey - blue);
  return grey_distance < cube_distance ? 232 + k : cube;
}

void TerminalPicture::Layout(int columns, int rows) {
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  columns_ = std::min(columns, MaxColumns);
  rows_ = std::min(rows, MaxRows);
  left_ = (columns - columns_) / 2;
  top_ = (rows - rows_) / 2;
  clear_first_ = columns_ < columns || rows_ < rows;
  scaler_.Layout(columns_, 2 * rows_);
  half_cells_.assign(std::size_t(columns_) * 2 * rows_, 0);
  shown_.clear();
  fg_ = bg_ = -1;
}

void TerminalPicture::SetColors(std::uint32_t fg, bool set_fg, std::uint32_t bg, std::string& out) {
  bool fg_differs = set_fg && fg_ != fg, bg_differs = bg_ != bg;
  if (!fg_differs && !bg_differs) return;
  out += "\x1b[";
  auto append = [&](int layer, std::uint32_t c) {  // layer 38 foreground, 48 background
    AppendNumber(out, std::uint32_t(layer));
    if (colors_ == TerminalColors::Direct) {
      out += ";2;";
      AppendNumber(out, c >> 16);
      out += ';';
      AppendNumber(out, (c >> 8) & 0xFF);
      out += ';';
      AppendNumber(out, c & 0xFF);
    } else {
      out += ";5;";
      AppendNumber(out, c);
    }
  };
  if (fg_differs) append(38, fg);
  if (fg_differs && bg_differs) out += ';';
  if (bg_differs) append(48, bg);
  out += 'm';
  if (fg_differs) fg_ = fg;
  if (bg_differs) bg_ = bg;
}

void TerminalPicture::Draw(const ScreenView& screen, std::string& out) {
  RgbTable rgb = ScreenRgb(screen);
  std::uint32_t colors[VgaDac::Entries];
  for (std::size_t i = 0; i < rgb.size(); ++i)
    colors[i] = colors_ == TerminalColors::Direct
                    ? rgb[i]
                    : std::uint32_t(NearestXtermColor(RedOf(rgb[i]), GreenOf(rgb[i]), BlueOf(rgb[i])));
  std::uint32_t border = colors_ == TerminalColors::Direct ? Black : std::uint32_t(NearestXtermColor(0, 0, 0));
  row_changed_.assign(std::size_t(rows_), false);
  for (const PictureScaler::Band& band :
       scaler_.Draw<std::uint32_t>(screen.pixels, colors, border, half_cells_.data(), columns_ * 4))
    for (int y = band.y / 2; y <= (band.y + band.h - 1) / 2; ++y) row_changed_[std::size_t(y)] = true;

  bool all = shown_.empty();
  if (all && clear_first_) {
    out += "\x1b[0m\x1b[2J";
    fg_ = bg_ = -1;
  }
  next_.resize(std::size_t(columns_) * rows_);
  int cursor_x = -1, cursor_y = -1;  // unknown at the start of a picture
  for (int y = 0; y < rows_; ++y) {
    const std::uint32_t* upper = half_cells_.data() + std::size_t(2 * y) * columns_;
    const std::uint32_t* lower = upper + columns_;
    for (int x = 0; x < columns_; ++x) {
      std::size_t i = std::size_t(y) * columns_ + x;
      if (!all && !row_changed_[std::size_t(y)]) {
        next_[i] = shown_[i];
        continue;
      }
      Cell cell{upper[x], lower[x]};
      next_[i] = cell;
      if (!all && shown_[i] == cell) continue;
      if (cursor_y == y && cursor_x <= x && cursor_x >= 0) {
        if (x > cursor_x) {
          out += "\x1b[";
          if (x - cursor_x > 1) AppendNumber(out, std::uint32_t(x - cursor_x));
          out += 'C';
        }
      } else {
        out += "\x1b[";
        AppendNumber(out, std::uint32_t(top_ + y + 1));
        out += ';';
        AppendNumber(out, std::uint32_t(left_ + x + 1));
        out += 'H';
      }
      if (cell.upper == cell.lower) {
        SetColors(0, false, cell.lower, out);
        out += ' ';
      } else {
        SetColors(cell.upper, true, cell.lower, out);
        out += UpperHalfBlock;
      }
      // After the last column the cursor waits to wrap: place it afresh.
      cursor_y = y;
      cursor_x = x + 1 < columns_ ? x + 1 : -1;
    }
  }
  shown_.swap(next_);
}

}  // namespace pc
