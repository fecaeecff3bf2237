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
  Fills() { slot_.fill(-1); }

  /// Adds a rectangle in `entry`'s colour; returns its number, for grow().
  std::size_t add(std::uint8_t entry, XRectangle rect) {
    if (count_[entry]++ == 0) entries_[used_++] = entry;
    if (size_ == rects_.size()) {
      rects_.resize(std::max<std::size_t>(256, 2 * size_));
      entry_of_.resize(rects_.size());
    }
    rects_[size_] = rect;
    entry_of_[size_] = entry;
    return size_++;
  }
  /// Rectangle `i` reaches `h` window rows further down.
  void grow(std::size_t i, int h) { rects_[i].height = static_cast<unsigned short>(rects_[i].height + h); }

  void send(Display* d, Window w, GC gc, const std::uint32_t* colors) {
    if (size_ == 0) return;
    // Each entry used joins the group of its pixel value, found in a small
    // hash table; then each rectangle goes to its group's place (a
    // counting sort), and each group is one request. The rectangles of a
    // single group (a line of text in one colour) go as they are.
    int groups = 0;
    for (int k = 0; k < used_; ++k) {
      const std::uint8_t e = entries_[std::size_t(k)];
      const std::uint32_t pixel = colors[e];
      std::size_t h = (pixel * 0x9E3779B1u) >> (32 - SlotBits);
      while (slot_[h] >= 0 && group_pixel_[std::size_t(slot_[h])] != pixel) h = (h + 1) % Slots;
      if (slot_[h] < 0) {
        slot_[h] = std::int16_t(groups);
        group_pixel_[std::size_t(groups)] = pixel;
        group_slot_[std::size_t(groups)] = std::uint16_t(h);
        group_size_[std::size_t(groups)] = 0;
        ++groups;
      }
      group_of_[e] = std::uint8_t(slot_[h]);
      group_size_[std::size_t(slot_[h])] += count_[e];
    }
    XRectangle* in_order = rects_.data();
    if (groups > 1) {
      std::uint32_t place[VgaDac::Entries];  // where each group's next rectangle goes
      std::uint32_t start = 0;
      for (int g = 0; g < groups; ++g) {
        place[g] = start;
        start += group_size_[std::size_t(g)];
      }
      sorted_.resize(size_);
      for (std::size_t i = 0; i < size_; ++i) sorted_[place[group_of_[entry_of_[i]]]++] = rects_[i];
      in_order = sorted_.data();
    }
    std::uint32_t start = 0;
    for (int g = 0; g < groups; ++g) {
      const std::uint32_t n = group_size_[std::size_t(g)];
      XSetForeground(d, gc, group_pixel_[std::size_t(g)]);
      XFillRectangles(d, w, gc, in_order + start, int(n));
      start += n;
      slot_[group_slot_[std::size_t(g)]] = -1;
    }
    for (int k = 0; k < used_; ++k) count_[entries_[std::size_t(k)]] = 0;
    used_ = 0;
    size_ = 0;
  }

 private:
  // The first size_ rectangles are this picture's, each of the entry beside it.
  std::vector<XRectangle> rects_;
  std::vector<std::uint8_t> entry_of_;
  std::size_t size_ = 0;
  std::uint32_t count_[VgaDac::Entries] = {};      // rectangles of each entry
  std::array<std::uint8_t, VgaDac::Entries> entries_;  // the first used_ have rectangles
  int used_ = 0;
  std::vector<XRectangle> sorted_;
  // The groups, by pixel value: at most one for each entry.
  static constexpr int SlotBits = 9;
  static constexpr std::size_t Slots = std::size_t(1) << SlotBits;
  std::array<std::int16_t, Slots> slot_;  // the group at a hash slot, or -1
  std::uint32_t group_pixel_[VgaDac::Entries];
  std::uint32_t group_size_[VgaDac::Entries];  // its rectangles
  std::uint16_t group_slot_[VgaDac::Entries];
  std::uint8_t group_of_[VgaDac::Entries];  // each used entry's group
};

// A run of the row drawn last, and its rectangle in `over`.
struct RunAbove {
  PictureScaler::Run run;
  std::size_t rect;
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
  // The runs over the ground of the row drawn last, left to right, and
  // the window row below it: a run the next row repeats there (a letter's
  // upright stroke) makes that rectangle taller instead of another one.
  std::vector<RunAbove> above, below;
  int above_end = -1;
  // The same for the grounds: the last row's ground rectangle in `under`.
  std::size_t ground_rect = 0;
  std::uint8_t ground_entry = 0;
  int ground_end = -1;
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
  x.above_end = -1;
  x.ground_end = -1;
  for (const PictureScaler::Row& r : scaler_.changed_rows(screen, colors, row_writes)) {
    painted = true;
    // The row in its one entry, or in its ground and then the runs of the
    // other entries over it: a line of text is one rectangle and its
    // letters. A ground the row above has too makes its rectangle taller.
    const std::uint8_t ground = r.one_entry ? r.entry : scaler_.runs(screen, r.sy, x.runs);
    if (r.y == x.ground_end && ground == x.ground_entry) {
      x.under.grow(x.ground_rect, r.h);
    } else {
      x.ground_rect = x.under.add(ground, rectangle(p.x, r.y, p.w, r.h));
      x.ground_entry = ground;
    }
    x.ground_end = r.y + r.h;
    if (r.one_entry) continue;
    if (r.y != x.above_end) x.above.clear();  // not directly below it: nothing to join
    std::size_t k = 0;
    x.below.clear();
    for (const PictureScaler::Run& run : x.runs) {
      if (run.entry == ground) continue;
      while (k < x.above.size() && x.above[k].run.x < run.x) ++k;
      if (k < x.above.size() && x.above[k].run == run) {
        x.over.grow(x.above[k].rect, r.h);
        x.below.push_back(x.above[k]);
        continue;
      }
      x.below.push_back({run, x.over.add(run.entry, rectangle(run.x, r.y, run.w, r.h))});
    }
    std::swap(x.above, x.below);
    x.above_end = r.y + r.h;
  }
  x.under.send(d, x.window, x.gc, colors);  // each row's ground before its runs
  x.over.send(d, x.window, x.gc, colors);
  if (painted) XFlush(d);
}

}  // namespace pc
