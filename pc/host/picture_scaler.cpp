// SPDX-License-Identifier: GPL-2.0-or-later
#include "picture_scaler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pc {

namespace {

// Scales the 320x200 screen to an output and finds which screen rows need drawing again. layout()
// must come first, as it fills the start tables that the drawing and listing methods index. draw()
// and changed_rows() then take the colours, compare each row with the kept copy and update that
// copy as they go. They share this state and the full_ flag, so a change that one has reported is
// not reported again by the other.
constexpr int ScreenW = FrameBuffer::Width;
constexpr int ScreenH = FrameBuffer::Height;

// Stores `n` copies of `p` at `out`, 16 bytes at a time where it can. The
// stores bypass the cache: the window's pixels are read next by the
// display server, not by this program.
template <typename Pixel>
void fill(Pixel* out, int n, Pixel p) {
#ifdef __SSE2__
  // The 16-byte store below needs an address that is a multiple of 16, so single pixels go first
  // until it is.
  while (n > 0 && reinterpret_cast<std::uintptr_t>(out) % 16 != 0) {
    *out++ = p;
    --n;
  }
  constexpr int per_store = 16 / sizeof(Pixel);
  __m128i wide = sizeof(Pixel) == 4 ? _mm_set1_epi32(int(p)) : _mm_set1_epi16(short(p));
  for (; n >= per_store; n -= per_store, out += per_store)
    _mm_store_si128(reinterpret_cast<__m128i*>(out), wide);
#endif
  // The last few pixels that do not fill a store, or the whole run without SSE2.
  std::fill_n(out, n, p);
}

// Bit x set where a run of equal bytes in a screen row ends and the next
// begins (byte x differs from byte x - 1), and bit 320, where the last run
// ends; words 0 to 4 hold bits 0 to 319, so a row of one value has them
// all zero.
using RunBreaks = std::array<std::uint64_t, ScreenW / 64 + 1>;

bool one_run(const RunBreaks& breaks) {
  return std::all_of(breaks.begin(), breaks.end() - 1, [](std::uint64_t w) { return w == 0; });
}

// Found 16 bytes at a time and walked by bit, so that a row of short runs
// (a line of text) costs no mispredicted branch per run.
RunBreaks run_breaks(const std::uint8_t* src) {
  RunBreaks bits{};
#ifdef __SSE2__
  static_assert(ScreenW % 16 == 0);
  for (int x = 0; x < ScreenW; x += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    // Byte 0 is set beside itself, so that bit 0 stays clear.
    __m128i before = x == 0 ? _mm_or_si128(_mm_slli_si128(here, 1), _mm_cvtsi32_si128(src[0]))
                            : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x - 1));
    unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFFu;
    bits[std::size_t(x / 64)] |= std::uint64_t(differ) << (x % 64);
  }
#else
  for (int x = 1; x < ScreenW; ++x)
    if (src[x] != src[x - 1]) bits[std::size_t(x / 64)] |= std::uint64_t(1) << (x % 64);
#endif
  bits[ScreenW / 64] |= std::uint64_t(1) << (ScreenW % 64);
  return bits;
}

// Calls f(x, end) for each run of equal bytes, bytes x .. end - 1, left to
// right.
template <typename F>
void for_each_run(const RunBreaks& bits, F f) {
  int start = 0;
  for (std::size_t w = 0; w < bits.size(); ++w)
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      int end = int(w * 64) + std::countr_zero(word);
      f(start, end);
      start = end;
    }
}

}  // namespace

void PictureScaler::layout(int width, int height, int unit_h, int unit_w) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // fit_picture() divides by both unit sizes, so neither may be 0.
  picture_ = fit_picture(width_, height_, std::max(unit_h, 1), std::max(unit_w, 1));
  column_start_.resize(ScreenW + 1);
  row_start_.resize(ScreenH + 1);
  // The extra entry at 320 is the end of the last column. In a picture 160 wide, columns 1, 2 and
  // 3 start at 1, 1 and 2, so column 1 has no width and column 2 shows in its place.
  for (int sx = 0; sx <= ScreenW; ++sx) column_start_[sx] = first_output_of(sx, ScreenW, picture_.w);
  for (int sy = 0; sy <= ScreenH; ++sy) row_start_[sy] = first_output_of(sy, ScreenH, picture_.h);
  full_ = true;
}

template <typename Pixel>
void PictureScaler::draw_row(int sy, const std::uint8_t* src, const std::uint32_t* colors,
                            std::uint8_t* base, int pitch) const {
  int first = row_start_[sy], last = row_start_[sy + 1];
  if (first == last) return;  // a picture lower than 200 rows skips this one
  auto* row = reinterpret_cast<Pixel*>(base + std::size_t(picture_.y + first) * pitch) + picture_.x;
  if (row_state_[std::size_t(sy)].one_entry) {
    Pixel p = Pixel(colors[src[0]]);
    for (int y = first; y < last; ++y, row = reinterpret_cast<Pixel*>(reinterpret_cast<std::uint8_t*>(row) + pitch))
      fill(row, picture_.w, p);
    return;
  }
  for_each_run(run_breaks(src), [&](int x, int end) {
    fill(row + column_start_[x], column_start_[end] - column_start_[x], Pixel(colors[src[x]]));
  });
  const std::size_t bytes = std::size_t(picture_.w) * sizeof(Pixel);
  for (int y = first + 1; y < last; ++y)
    std::memcpy(reinterpret_cast<std::uint8_t*>(row) + std::size_t(y - first) * pitch, row, bytes);
}

void PictureScaler::take_colors(const std::uint32_t* colors, bool full) {
  for (int i = 0; i < VgaDac::Entries; ++i) {
    color_changed_[std::size_t(i)] = full || colors[i] != last_colors_[i];
    last_colors_[i] = colors[i];
  }
}

// A row nobody wrote since the last picture keeps its bytes: only its
// colours can have changed, which its set of entries answers without
// reading the row.
bool PictureScaler::row_changed(int sy, const std::uint8_t* src, bool full, const std::uint32_t* row_writes) {
  RowState& r = row_state_[std::size_t(sy)];
  bool written = full || !row_writes || row_writes[sy] != r.writes;
  if (row_writes) r.writes = row_writes[sy];
  std::uint8_t* last = last_screen_.data() + sy * ScreenW;
  if (written && (full || std::memcmp(src, last, ScreenW) != 0)) {
    std::memcpy(last, src, ScreenW);
    const RunBreaks breaks = run_breaks(src);
    r.one_entry = one_run(breaks);
    r.entry = src[0];
    auto& entries = row_entries_[std::size_t(sy)];
    entries.reset();
    for_each_run(breaks, [&](int x, int) { entries.set(src[x]); });
    return true;
  }
  return r.one_entry ? color_changed_[r.entry] : (row_entries_[std::size_t(sy)] & color_changed_).any();
}

template <typename Pixel>
const std::vector<PictureScaler::Band>& PictureScaler::draw(const std::uint8_t* screen,
                                                            const std::uint32_t* colors,
                                                            std::uint32_t black, void* pixels,
                                                            int pitch, const std::uint32_t* row_writes) {
  auto* base = static_cast<std::uint8_t*>(pixels);
  bands_.clear();
  bool full = full_;
  full_ = false;
  if (full) {
    for (int y = 0; y < height_; ++y)
      fill(reinterpret_cast<Pixel*>(base + std::size_t(y) * pitch), width_, Pixel(black));
    // One band covers the whole output, so the loop below adds none in a full draw.
    if (height_ > 0 && width_ > 0) bands_.push_back({0, height_});
  }
  take_colors(colors, full);
  for (int sy = 0; sy < ScreenH; ++sy) {
    const std::uint8_t* src = screen + sy * ScreenW;
    if (!row_changed(sy, src, full, row_writes)) continue;
    draw_row<Pixel>(sy, src, colors, base, pitch);
    if (full) continue;
    int y = picture_.y + row_start_[sy], h = row_start_[sy + 1] - row_start_[sy];
    if (h == 0) continue;
    // Joins a row to the band it touches. In a picture 400 high at y = 0, screen rows 10 and 11
    // give 20..21 and 22..23, which become one band {20, 4}.
    if (!bands_.empty() && bands_.back().y + bands_.back().h == y) bands_.back().h += h;
    else bands_.push_back({y, h});
  }
#ifdef __SSE2__
  _mm_sfence();
#endif
  return bands_;
}

const std::vector<PictureScaler::Row>& PictureScaler::changed_rows(const std::uint8_t* screen,
                                                                   const std::uint32_t* colors,
                                                                   const std::uint32_t* row_writes) {
  rows_.clear();
  bool full = full_;
  full_ = false;
  take_colors(colors, full);
  for (int sy = 0; sy < ScreenH; ++sy) {
    const std::uint8_t* src = screen + sy * ScreenW;
    // row_changed() is asked first so that the kept copy is updated even for a row that has no
    // output rows.
    if (!row_changed(sy, src, full, row_writes) || row_start_[sy] == row_start_[sy + 1]) continue;
    const RowState& state = row_state_[std::size_t(sy)];
    rows_.push_back({sy, picture_.y + row_start_[sy], row_start_[sy + 1] - row_start_[sy], state.one_entry,
                     state.entry});
  }
  return rows_;
}

std::uint8_t PictureScaler::runs(const std::uint8_t* screen, int sy, std::vector<Run>& out) const {
  out.clear();
  const std::uint8_t* src = screen + sy * ScreenW;
  std::uint16_t count[VgaDac::Entries] = {};
  std::uint8_t ground = src[0];
  for_each_run(run_breaks(src), [&](int x, int end) {
    if (column_start_[end] == column_start_[x]) return;
    const std::uint8_t v = src[x];
    out.push_back({picture_.x + column_start_[x], column_start_[end] - column_start_[x], v});
    if (++count[v] > count[ground]) ground = v;
  });
  return ground;
}

// The template's body is in this source file, so callers elsewhere can link only to the pixel
// types instantiated here.
template const std::vector<PictureScaler::Band>& PictureScaler::draw<std::uint16_t>(
    const std::uint8_t*, const std::uint32_t*, std::uint32_t, void*, int, const std::uint32_t*);
template const std::vector<PictureScaler::Band>& PictureScaler::draw<std::uint32_t>(
    const std::uint8_t*, const std::uint32_t*, std::uint32_t, void*, int, const std::uint32_t*);

}  // namespace pc
