#include "terminal_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame_buffer.h"
#include "terminal_host.h"
#include "video_bios.h"

namespace pc {
namespace {

// The 256-colour palette: 16..231 the cube of levels 0, 95, 135, 175,
// 215, 255; 232..255 the greys 8, 18, ..., 238.
TEST(NearestXtermColorTest, Table) {
  struct Case {
    std::uint8_t r, g, b;
    int want;
  } cases[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},  {0, 0, 255, 21},
      {95, 135, 175, 67},   {128, 128, 128, 244}, {8, 8, 8, 232},    {238, 238, 238, 255},
      {252, 252, 0, 226},   // advert's text colour
      {28, 28, 252, 21},    // the darkest bar colour
      {100, 130, 170, 67},  // near a cube colour, not a grey
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearestXtermColor(c.r, c.g, c.b), c.want) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(ColorsFromColortermTest, OnlyTruecolorOr24bitGiveDirectColour) {
  EXPECT_EQ(ColorsFromColorterm("truecolor"), TerminalColors::Direct);
  EXPECT_EQ(ColorsFromColorterm("24bit"), TerminalColors::Direct);
  for (const char* other : {"", "yes", "TRUECOLOR", "256", "truecolour"})
    EXPECT_EQ(ColorsFromColorterm(other), TerminalColors::Palette256) << other;
  EXPECT_EQ(ColorsFromColorterm(nullptr), TerminalColors::Palette256);
}

struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(FrameBuffer::ScreenBytes);
  std::vector<VgaDac::Color> palette = std::vector<VgaDac::Color>(VgaDac::Entries);
  ScreenView view() const { return {Mode320x200x256, pixels.data(), palette.data()}; }
};

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 80x25 cells: the picture is 66 x 50 half cells from column 8 (1-based),
// one cell row per eight screen rows.
TEST(TerminalPictureTest, OnlyChangedCellsAndOnlyNewColoursAreSent) {
  Screen s;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = std::uint8_t(y / 8);  // 25 bands of 8 rows
  for (int i = 0; i < 25; ++i) s.palette[std::size_t(i)] = {std::uint8_t(i), 0, 63};
  TerminalPicture picture(TerminalColors::Direct);
  picture.Layout(80, 25);
  EXPECT_EQ(picture.picture(), (PictureRect{7, 0, 66, 50}));

  std::string first;
  picture.Draw(s.view(), first);
  EXPECT_EQ(Count(first, " "), 80u * 25) << "every cell of one colour is a blank";
  EXPECT_EQ(Count(first, "\x1b[48;2;"), 1u + 2 * 25) << "black, then per row the band's colour and black again";
  EXPECT_EQ(Count(first, "\x1b[38;"), 0u) << "no cell needs a foreground";

  std::string again;
  picture.Draw(s.view(), again);
  EXPECT_EQ(again, "") << "nothing changed, nothing sent";

  s.palette[3] = {63, 63, 0};  // cell row 4 (1-based)
  std::string one_row;
  picture.Draw(s.view(), one_row);
  EXPECT_EQ(one_row, "\x1b[4;8H\x1b[48;2;255;255;0m" + std::string(66, ' '));

  // Half of a cell row: cell row 10 shows screen rows 72 (entry 9) and 76,
  // now entry 30, so every cell there is a half block.
  for (int y = 76; y < 80; ++y)
    for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = 30;
  s.palette[30] = {0, 63, 0};
  std::string halves;
  picture.Draw(s.view(), halves);
  EXPECT_EQ(Count(halves, "\xE2\x96\x80"), 66u);
  EXPECT_EQ(halves, "\x1b[10;8H\x1b[38;2;36;0;255;48;2;0;255;0m" + Repeat("\xE2\x96\x80", 66));
}

// Cells changed apart on one line are reached by moving right, and the
// cell after the last column starts a new cursor position.
TEST(TerminalPictureTest, CursorMovesAndLayoutRedrawsEverything) {
  Screen s;
  TerminalPicture picture(TerminalColors::Palette256);
  picture.Layout(4, 3);  // picture 4 x 3 half cells at half-cell row 1
  std::string first;
  picture.Draw(s.view(), first);
  EXPECT_EQ(first.rfind("\x1b[1;1H\x1b[48;5;16m ", 0), 0u);
  EXPECT_EQ(Count(first, " "), 12u);

  // Columns 0 and 2 of the picture's first row: screen columns 0 and 160.
  s.pixels[0] = 1;
  s.pixels[160] = 1;
  s.palette[1] = {63, 0, 0};
  std::string two;
  picture.Draw(s.view(), two);
  // Half-cell row 1 is the lower half of cell row 1, under a black border.
  EXPECT_EQ(two, "\x1b[1;1H\x1b[38;5;16;48;5;196m\xE2\x96\x80\x1b[C\xE2\x96\x80");
}

// A terminal that reports any size, 65535 x 65535 included, gets at most
// MaxColumns x MaxRows cells, in its middle, after the whole screen is
// cleared: what is kept and sent stays bounded.
TEST(TerminalPictureTest, AHugeTerminalGetsABoundedPictureInItsMiddle) {
  struct Case {
    int columns, rows;
    int want_left, want_top;  // 0-based cell where the drawn cells begin
    bool cleared;
  } cases[] = {
      {TerminalPicture::MaxColumns, TerminalPicture::MaxRows, 0, 0, false},
      {65535, 65535, (65535 - TerminalPicture::MaxColumns) / 2, (65535 - TerminalPicture::MaxRows) / 2, true},
      {2000, 100, (2000 - TerminalPicture::MaxColumns) / 2, 0, true},
  };
  Screen s;
  for (const Case& c : cases) {
    TerminalPicture picture(TerminalColors::Palette256);
    picture.Layout(c.columns, c.rows);
    const PictureRect& r = picture.picture();
    EXPECT_LE(r.x + r.w, TerminalPicture::MaxColumns) << c.columns;
    EXPECT_LE(r.y + r.h, 2 * TerminalPicture::MaxRows) << c.rows;
    std::string out;
    picture.Draw(s.view(), out);
    std::string home = "\x1b[" + std::to_string(c.want_top + 1) + ";" + std::to_string(c.want_left + 1) + "H";
    std::string start = (c.cleared ? "\x1b[0m\x1b[2J" : "") + home;
    EXPECT_EQ(out.rfind(start, 0), 0u) << c.columns << "x" << c.rows << ": " << out.substr(0, 40);
    int cells = std::min(c.columns, int(TerminalPicture::MaxColumns)) * std::min(c.rows, int(TerminalPicture::MaxRows));
    EXPECT_EQ(Count(out, " "), std::size_t(cells)) << "one blank a cell drawn";
  }
}

}  // namespace
}  // namespace pc
