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

// Rectangles to fill, each in the colour of a palette entry; sent as one
// request for each window pixel value, however many entries show it (the
// advert's four bars show the same fifteen colours).
class Fills {
 public:
  void add(std::uint8_t entry, XRectangle rect) { items_.push_back({entry, rect}); }

  void send(Display* d, Window w, GC gc, const std::uint32_t* colors) {
    if (items_.empty()) return;
    // The entries used, in order of their pixel values; then each
    // rectangle at its pixel value's place (a counting sort).
    std::uint16_t count[VgaDac::Entries] = {};
    for (const Item& i : items_) ++count[i.entry];
    entries_.clear();
    for (int e = 0; e < VgaDac::Entries; ++e)
      if (count[e]) entries_.push_back(std::uint8_t(e));
    std::sort(entries_.begin(), entries_.end(), [&](std::uint8_t a, std::uint8_t b) { return colors[a] < colors[b]; });
    std::uint16_t place[VgaDac::Entries];
    std::uint16_t next = 0;
    for (std::uint8_t e : entries_) {
      place[e] = next;
      next = std::uint16_t(next + count[e]);
    }
    sorted_.resize(items_.size());
    for (const Item& i : items_) sorted_[place[i.entry]++] = i.rect;
    std::size_t start = 0;
    for (std::size_t k = 0; k < entries_.size();) {
      const std::uint32_t pixel = colors[entries_[k]];
      std::size_t end = start;
      for (; k < entries_.size() && colors[entries_[k]] == pixel; ++k) end += count[entries_[k]];
      XSetForeground(d, gc, pixel);
      XFillRectangles(d, w, gc, sorted_.data() + start, int(end - start));
      start = end;
    }
    items_.clear();
  }

 private:
  struct Item {
    std::uint8_t entry;
    XRectangle rect;
  };
  std::vector<Item> items_;
  std::vector<std::uint8_t> entries_;
  std::vector<XRectangle> sorted_;
};

}  // namespace

struct X11RowPainter::X {
  Display* display = nullptr;
  Window window = 0;
  std::uint32_t red[256], green[256], blue[256];  // each channel at its mask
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
  for (int v = 0; v < 256; ++v) {
    x->red[v] = channel(std::uint8_t(v), a.visual->red_mask);
    x->green[v] = channel(std::uint8_t(v), a.visual->green_mask);
    x->blue[v] = channel(std::uint8_t(v), a.visual->blue_mask);
  }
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
  return x_->red[r] | x_->green[g] | x_->blue[b];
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
  for (const PictureScaler::Row& r : scaler_.changed_rows(screen, colors, row_writes)) {
    painted = true;
    if (r.one_entry) {
      x.under.add(r.entry, rectangle(p.x, r.y, p.w, r.h));
      continue;
    }
    // The row in its ground, then the runs of the other entries over it:
    // a line of text is one rectangle and its letters.
    const std::uint8_t ground = scaler_.runs(screen, r.sy, x.runs);
    x.under.add(ground, rectangle(p.x, r.y, p.w, r.h));
    for (const PictureScaler::Run& run : x.runs)
      if (run.entry != ground) x.over.add(run.entry, rectangle(run.x, r.y, run.w, r.h));
  }
  x.under.send(d, x.window, x.gc, colors);  // each row's ground before its runs
  x.over.send(d, x.window, x.gc, colors);
  if (painted) XFlush(d);
}

}  // namespace pc
