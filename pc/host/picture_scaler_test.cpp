// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture_scaler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace pc {
namespace {

constexpr int sw = FrameBuffer::Width, sh = FrameBuffer::Height;

// Where the picture goes: 4:3, centred, as large as fits.
TEST(FitPictureTest, LayoutTable) {
  struct Case {
    int w, h;
    PictureRect want;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},       // exactly 4:3
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: borders left and right
      {600, 1000, {0, 275, 600, 450}},     // tall: borders above and below
      {80, 50, {7, 0, 66, 50}},            // a terminal of 80x25 in half cells
      {3, 1, {1, 0, 1, 1}},
      {1, 1, {0, 0, 1, 0}},  // too small for any picture row
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PictureRect r = fit_picture(c.w, c.h);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h << ": got " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

// Output unit o shows source unit o * in / out; first_output_of inverts it.
TEST(FitPictureTest, FirstOutputOfInvertsTheNearestNeighbourMap) {
  for (int out : {1, 7, 199, 200, 201, 333, 1024, 4000}) {
    for (int s = 0; s <= sw; ++s) {
      int o = first_output_of(s, sw, out);
      if (s < sw && o < out) {
        EXPECT_GE(o * sw / out, s) << out << " " << s;
      }
      if (o > 0) {
        EXPECT_LT((o - 1) * sw / out, s) << out << " " << s;
      }
    }
    EXPECT_EQ(first_output_of(sw, sw, out), out);
  }
}

// The window as a plain scaler would draw it from scratch.
template <typename Pixel>
std::vector<Pixel> reference(int w, int h, const std::vector<std::uint8_t>& screen,
                             const std::uint32_t* colors, std::uint32_t black) {
  std::vector<Pixel> out(std::size_t(w) * h, Pixel(black));
  PictureRect p = fit_picture(w, h);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      out[std::size_t(p.y + y) * w + p.x + x] = Pixel(colors[screen[(y * sh / p.h) * sw + x * sw / p.w]]);
  return out;
}

// The bands of a draw(), or the window rows that changed_rows() names
// after the output has drawn them as a display server would: the whole
// window black first after a layout, a row of one entry in its colour, any
// other row's runs() each in its colour, down the window rows that show it.
template <typename Pixel>
std::vector<PictureScaler::Band> draw_either(PictureScaler& scaler, bool by_rows,
                                             const std::vector<std::uint8_t>& screen,
                                             const std::uint32_t* colors, std::uint32_t black,
                                             std::vector<std::uint8_t>& window, int w, int h, int pitch,
                                             const std::uint32_t* row_writes) {
  if (!by_rows) return scaler.draw<Pixel>(screen.data(), colors, black, window.data(), pitch, row_writes);
  std::vector<PictureScaler::Band> bands;
  const PictureRect& p = scaler.picture();
  auto row_of = [&](int y) { return reinterpret_cast<Pixel*>(window.data() + std::size_t(y) * pitch); };
  if (scaler.full()) {
    for (int y = 0; y < h; ++y) std::fill(row_of(y), row_of(y) + w, Pixel(black));
    bands.push_back({0, h});
  }
  std::vector<PictureScaler::Run> runs;
  for (const auto& r : scaler.changed_rows(screen.data(), colors, row_writes)) {
    if (r.one_entry) {
      EXPECT_EQ(r.entry, screen[std::size_t(r.sy * sw)]);
      runs = {{p.x, p.w, r.entry}};
    } else {
      // The ground first, whole, then the other runs: as the X host does.
      const std::uint8_t ground = scaler.runs(screen.data(), r.sy, runs);
      std::erase_if(runs, [&](const PictureScaler::Run& run) { return run.entry == ground; });
      runs.insert(runs.begin(), {p.x, p.w, ground});
    }
    for (int y = r.y; y < r.y + r.h; ++y)
      for (const auto& run : runs) std::fill(row_of(y) + run.x, row_of(y) + run.x + run.w, Pixel(colors[run.entry]));
    if (bands.empty() || bands.front().h != h) bands.push_back({r.y, r.h});
  }
  return bands;
}

// One picture after another, each changing a little: palette entries of
// single-entry rows, bytes of mixed rows, a row becoming mixed or plain.
// After every draw() (or changed_rows(), drawn as a display server would)
// the window equals a from-scratch drawing, and every row outside the
// returned bands was already right before it. `counted`: the machine's
// count of writes to each row goes with each picture (also for a write
// that leaves a row as it was), else the scaler compares every row.
template <typename Pixel>
void check_sequence(int w, int h, bool by_rows, bool counted) {
  SCOPED_TRACE(testing::Message() << w << "x" << h << ", " << sizeof(Pixel) * 8 << "-bit pixels"
                                  << (by_rows ? ", by rows" : "") << (counted ? ", writes counted" : ""));
  std::vector<std::uint32_t> row_writes(sh);
  auto write = [&](int y, int x, std::uint8_t v, std::vector<std::uint8_t>& screen) {
    screen[std::size_t(y * sw + x)] = v;
    ++row_writes[std::size_t(y)];
  };
  std::mt19937 rng(w * 7919 + h);
  std::vector<std::uint8_t> screen(FrameBuffer::ScreenBytes);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < sw; ++x) screen[y * sw + x] = std::uint8_t(y + 1);
  std::uint32_t colors[VgaDac::Entries];
  for (auto& c : colors) c = rng() & (sizeof(Pixel) == 2 ? 0xFFFF : 0xFFFFFF);
  const std::uint32_t black = 0;
  const int pitch = int(w * sizeof(Pixel)) + 12;  // rows padded, as surfaces may be
  std::vector<std::uint8_t> window(std::size_t(pitch) * h, 0xA5);  // garbage first
  auto row_of = [&](int y) { return reinterpret_cast<Pixel*>(window.data() + std::size_t(y) * pitch); };

  PictureScaler scaler;
  scaler.layout(w, h);
  std::vector<Pixel> before;
  for (int frame = 0; frame < 40; ++frame) {
    if (frame == 25) {  // an expose: the window's content is lost
      std::fill(window.begin(), window.end(), 0x5A);
      scaler.invalidate();
    }
    bool full = scaler.full();
    const auto bands = draw_either<Pixel>(scaler, by_rows, screen, colors, black, window, w, h, pitch,
                                          counted ? row_writes.data() : nullptr);
    std::vector<Pixel> want = reference<Pixel>(w, h, screen, colors, black);
    std::vector<bool> in_band(static_cast<std::size_t>(h));
    int last_end = -1;
    for (const auto& b : bands) {
      ASSERT_GT(b.y, last_end - 1) << "bands in order, apart";
      ASSERT_GT(b.h, 0);
      ASSERT_LE(b.y + b.h, h);
      last_end = b.y + b.h;
      for (int y = b.y; y < b.y + b.h; ++y) in_band[std::size_t(y)] = true;
    }
    for (int y = 0; y < h; ++y) {
      ASSERT_TRUE(std::equal(row_of(y), row_of(y) + w, want.begin() + std::size_t(y) * w))
          << "frame " << frame << ", window row " << y;
      if (full) {
        ASSERT_TRUE(in_band[std::size_t(y)]) << "a full draw reports every row";
      } else if (!in_band[std::size_t(y)]) {
        ASSERT_TRUE(std::equal(before.begin() + std::size_t(y) * w, before.begin() + std::size_t(y + 1) * w,
                               want.begin() + std::size_t(y) * w))
            << "frame " << frame << ": row " << y << " changed but was not reported";
      }
    }
    before = want;

    // The next picture.
    for (int i = 0; i < 6; ++i) colors[1 + rng() % 180] = rng() & 0xFFFF;
    int band_row = 185 + int(rng() % 8);
    write(band_row, int(rng() % sw), std::uint8_t(rng() % 2 ? 181 : 0), screen);
    write(120, 3, screen[120 * sw + 3], screen);          // written, yet as it was
    if (frame % 5 == 0) colors[181] = rng() & 0xFFFF;  // a colour only a mixed row shows
    if (frame == 10) write(50, 7, 200, screen);          // a plain row becomes mixed
    if (frame == 15) write(50, 7, 51, screen);           // and plain again
    if (frame == 30) colors[200] = colors[200] ^ 1;      // the entry row 50 showed for a while
  }
}

TEST(PictureScalerTest, EveryPictureWholeAndOnlyChangedRowsReported) {
  struct Size {
    int w, h;
  } sizes[] = {{640, 480}, {1024, 768}, {1600, 500}, {500, 1400}, {37, 23}, {320, 200}, {7, 3}, {2500, 1900}};
  for (Size s : sizes) {
    for (bool by_rows : {false, true})
      for (bool counted : {false, true}) {
        check_sequence<std::uint32_t>(s.w, s.h, by_rows, counted);
        check_sequence<std::uint16_t>(s.w, s.h, by_rows, counted);
      }
  }
}

// A new layout repaints everything, borders included, and nothing is
// reported when nothing changed.
TEST(PictureScalerTest, RelayoutRepaintsAndAStillPictureReportsNothing) {
  std::vector<std::uint8_t> screen(FrameBuffer::ScreenBytes, 3);
  std::uint32_t colors[VgaDac::Entries] = {};
  colors[3] = 0x123456;
  std::vector<std::uint32_t> window(1000 * 500, 0xFFFFFFFF);
  PictureScaler scaler;
  scaler.layout(800, 500);
  EXPECT_EQ(scaler.draw<std::uint32_t>(screen.data(), colors, 0, window.data(), 800 * 4).size(), 1u);
  EXPECT_TRUE(scaler.draw<std::uint32_t>(screen.data(), colors, 0, window.data(), 800 * 4).empty());
  scaler.layout(1000, 500);
  const auto& bands = scaler.draw<std::uint32_t>(screen.data(), colors, 0, window.data(), 1000 * 4);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], (PictureScaler::Band{0, 500}));
  EXPECT_EQ(window[0], 0u) << "border";
  EXPECT_EQ(window[999], 0u) << "border";
  EXPECT_EQ(window[500 * 1000 - 500], 0x123456u) << "picture";
}

}  // namespace
}  // namespace pc
