// SPDX-License-Identifier: GPL-2.0-or-later
#include "x11_row_painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>  // the visual classes

namespace pc {

namespace {

// A channel of 8 bits at the place and width of `mask`.
std::uint32_t channel(std::uint8_t v, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask), bits = std::popcount(mask);
  std::uint32_t wide = bits >= 8 ? std::uint32_t(v) << (bits - 8) | std::uint32_t(v) >> (16 - bits)
                                 : std::uint32_t(v) >> (8 - bits);
  return (wide << shift) & std::uint32_t(mask);
}

XRectangle rectangle(int x, int y, int w, int h) {
  return {short(x), short(y), static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
}

// Rectangles to fill, by palette entry.
struct Fills {
  std::array<std::vector<XRectangle>, VgaDac::Entries> rects;
  std::vector<int> entries;  // those with rectangles
};

}  // namespace

struct X11RowPainter::X {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  GC gc = nullptr;  // fills in one colour
  int width = -1, height = -1;
  PictureRect picture;
  // Each row changed in its one entry, or in its ground (`under`); then
  // the other rows' runs of their other entries (`over`).
  Fills under, over;
  std::vector<PictureScaler::Run> runs;
};

std::unique_ptr<X11RowPainter> X11RowPainter::open(Display* d, unsigned long window) {
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d, window, &a)) return nullptr;
  // SDL takes a DirectColor visual where there is one, with a colour map
  // that passes each channel as it is: pixels as for TrueColor.
  // A pixel value is then its channels at their masks, however the server
  // lays pixels out in memory.
  if (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor) return nullptr;
  auto x = std::make_unique<X>();
  x->display = d;
  x->window = window;
  x->visual = a.visual;
  XGCValues v{};
  v.graphics_exposures = False;
  x->gc = XCreateGC(d, window, GCGraphicsExposures, &v);
  return std::unique_ptr<X11RowPainter>(new X11RowPainter(std::move(x)));
}

X11RowPainter::X11RowPainter(std::unique_ptr<X> x) : x_(std::move(x)) {}

X11RowPainter::~X11RowPainter() {
  XFreeGC(x_->display, x_->gc);
  XSync(x_->display, False);
}

std::uint32_t X11RowPainter::pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  const Visual& v = *x_->visual;
  return channel(r, v.red_mask) | channel(g, v.green_mask) | channel(b, v.blue_mask);
}

void X11RowPainter::present(const std::uint8_t* screen, const std::uint32_t* row_writes,
                            const std::uint32_t* colors, int width, int height) {
  X& x = *x_;
  Display* d = x.display;
  bool painted = false;
  if (width != x.width || height != x.height) {
    x.width = width;
    x.height = height;
    scaler_.layout(width, height);
    x.picture = scaler_.picture();
  }
  if (scaler_.full()) {
    XSetForeground(d, x.gc, pixel(0, 0, 0));
    XFillRectangle(d, x.window, x.gc, 0, 0, unsigned(std::max(width, 0)), unsigned(std::max(height, 0)));
    painted = true;
  }
  const PictureRect& p = x.picture;
  auto add = [](Fills& fills, int entry, XRectangle rect) {
    auto& rects = fills.rects[std::size_t(entry)];
    if (rects.empty()) fills.entries.push_back(entry);
    rects.push_back(rect);
  };
  for (const PictureScaler::Row& r : scaler_.changed_rows(screen, colors, row_writes)) {
    painted = true;
    if (r.one_entry) {
      add(x.under, r.entry, rectangle(p.x, r.y, p.w, r.h));
      continue;
    }
    // The row in its ground, then the runs of the other entries over it:
    // a line of text is one rectangle and its letters.
    const std::uint8_t ground = scaler_.runs(screen, r.sy, x.runs);
    add(x.under, ground, rectangle(p.x, r.y, p.w, r.h));
    for (const PictureScaler::Run& run : x.runs)
      if (run.entry != ground) add(x.over, run.entry, rectangle(run.x, r.y, run.w, r.h));
  }
  for (Fills* fills : {&x.under, &x.over}) {  // each row's ground before its runs
    for (int entry : fills->entries) {
      auto& rects = fills->rects[std::size_t(entry)];
      XSetForeground(d, x.gc, colors[entry]);
      XFillRectangles(d, x.window, x.gc, rects.data(), int(rects.size()));
      rects.clear();
    }
    fills->entries.clear();
  }
  if (painted) XFlush(d);
}

}  // namespace pc
