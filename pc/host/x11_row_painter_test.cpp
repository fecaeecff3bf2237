// SPDX-License-Identifier: GPL-2.0-or-later
// The X painter on an X server of its own (Xvfb): after each picture the
// window, read back from the server, is the picture at nearest neighbour
// with black borders, on 24- and 16-bit displays.
#include "x11_row_painter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pc {
namespace {

constexpr int sw = FrameBuffer::Width, sh = FrameBuffer::Height;

// Xvfb on a display number it picks itself (-displayfd).
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height, int depth) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::freopen("/dev/null", "w", stderr);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = XOpenDisplay((":" + number).c_str());
  }
  ~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* get() const { return display_; }

 private:
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

// A window on the display, mapped and shown.
Window shown_window(Display* d, int w, int h) {
  Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(w), unsigned(h), 0, 0,
                                   WhitePixel(d, DefaultScreen(d)));
  XSelectInput(d, win, ExposureMask);
  XMapWindow(d, win);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != Expose);
  return win;
}

// The window's pixels as the server holds them, compared with the picture.
::testing::AssertionResult window_shows(Display* d, Window win, int w, int h, const std::vector<std::uint8_t>& screen,
                                        const std::uint32_t* colors) {
  XImage* img = XGetImage(d, win, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return ::testing::AssertionFailure() << "no image";
  PictureRect p = fit_picture(w, h);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int y = 0; y < h && result; ++y)
    for (int x = 0; x < w; ++x) {
      bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
      unsigned long want =
          inside ? colors[screen[std::size_t(((y - p.y) * sh / p.h) * sw + (x - p.x) * sw / p.w)]] : 0;
      unsigned long got = XGetPixel(img, x, y);
      if (got != want) {
        result = ::testing::AssertionFailure() << "window pixel (" << x << ", " << y << ") is " << std::hex << got
                                               << ", not " << want;
        break;
      }
    }
  XDestroyImage(img);
  return result;
}

// Rows of one entry; rows of letters on a ground, the ground and the
// letters' entry swapping from row to row (each row's ground must go under
// its own letters, not over another row's); a row of many entries.
// Rows 120 to 127: upright strokes in entry 9 on ground 3, four rows alike,
// then strokes wider from row 124, in entry 11 from row 126 and one more
// in row 127 (a stroke the row below repeats is one rectangle, one that
// differs in width or entry is not). Rows 130 to 132: strokes in entry 13.
void fill_screen(std::vector<std::uint8_t>& screen) {
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      std::uint8_t v = std::uint8_t(y);
      if (y >= 100 && y < 116) v = ((x / 3) % 4 == 0) == (y % 2 == 0) ? 5 : 7;
      if (y >= 120 && y < 128) {
        const int in = x % 10, end = y >= 124 ? 7 : 6;
        v = in >= 4 && in < end ? (y >= 126 ? 11 : 9) : 3;
        if (y == 127 && in == 8) v = 11;
      }
      if (y >= 130 && y < 133) v = x % 10 >= 4 && x % 10 < 6 ? 13 : 3;
      if (y == 150) v = std::uint8_t(x);
      screen[std::size_t(y * sw + x)] = v;
    }
}

TEST(X11RowPainterTest, TheWindowShowsEveryPictureOnDisplaysOfTwoDepths) {
  for (int depth : {24, 16}) {
    SCOPED_TRACE(testing::Message() << depth << "-bit display");
    VirtualDisplay display(700, 600, depth);
    Display* d = display.get();
    ASSERT_NE(d, nullptr) << "Xvfb did not start";
    for (auto [w, h] : {std::pair{640, 480}, std::pair{333, 500}, std::pair{700, 222}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      Window win = shown_window(d, w, h);
      auto painter = X11RowPainter::open(d, win);
      ASSERT_NE(painter, nullptr);
      std::vector<std::uint8_t> screen(FrameBuffer::ScreenBytes);
      fill_screen(screen);
      std::uint32_t colors[VgaDac::Entries];
      for (int i = 0; i < VgaDac::Entries; ++i)
        colors[i] = painter->pixel(std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 13));
      std::uint32_t row_writes[sh] = {};

      painter->present(screen.data(), row_writes, colors, w, h);
      XSync(d, False);
      ASSERT_TRUE(window_shows(d, win, w, h, screen, colors)) << "first picture";

      // A colour of a ramp row and of the letters; a letter row written.
      colors[40] = painter->pixel(1, 2, 3);
      colors[7] = painter->pixel(200, 100, 50);
      screen[std::size_t(108 * sw + 20)] = 40;
      ++row_writes[108];
      // The strokes' colour, one stroke of row 122 longer; rows 130 and
      // 132 alike in a new stroke, the row between them as it was.
      colors[9] = painter->pixel(9, 99, 199);
      screen[std::size_t(122 * sw + 46)] = 9;
      ++row_writes[122];
      for (int y : {130, 132}) {
        screen[std::size_t(y * sw + 51)] = 13;
        ++row_writes[y];
      }
      painter->present(screen.data(), row_writes, colors, w, h);
      XSync(d, False);
      ASSERT_TRUE(window_shows(d, win, w, h, screen, colors)) << "second picture";

      // Covered content is painted again after invalidate().
      XSetForeground(d, DefaultGC(d, DefaultScreen(d)), WhitePixel(d, DefaultScreen(d)));
      XFillRectangle(d, win, DefaultGC(d, DefaultScreen(d)), 0, 0, unsigned(w), unsigned(h));
      painter->invalidate();
      painter->present(screen.data(), row_writes, colors, w, h);
      XSync(d, False);
      ASSERT_TRUE(window_shows(d, win, w, h, screen, colors)) << "after invalidate()";
      painter.reset();
      XDestroyWindow(d, win);
    }
  }
}

}  // namespace
}  // namespace pc
