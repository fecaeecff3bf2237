// SPDX-License-Identifier: GPL-2.0-or-later
// The floor under advert's window: the least any program must do to show a
// 320x200 picture full screen at 70 pictures a second through SDL2's X11
// window on the display: each picture changes one screen row; the events
// are taken once a picture; the picture waits for its time in an absolute
// sleep. The row is shown in one of two ways:
//
//   server    as the window host paints a row of one colour on an X
//             display: the X server fills the window rows that show it
//             (one fill request), nothing is drawn here
//   surface   as the window host draws elsewhere: into SDL's window
//             surface (no renderer), the window rows that show it, sent
//             to the display with SDL_UpdateWindowSurfaceRects
//
//   advert_floor_bench [SECONDS [ROWS [server|surface]]]
//       (default 11, 1 and server; the first second is not counted, as in
//       advert_window_bench)
//
// ROWS screen rows changed a picture instead of one, each in a colour of
// its own, show what a picture's changes cost above the floor: the
// advert's picture changes 58 (225 of the 768 window rows,
// advert_scaler_bench).
//
// It prints its pictures a second and its CPU time, as advert_window_bench
// does, so that advert_window.sh can set the two side by side.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int ScreenWidth = 320, ScreenHeight = 200;
constexpr std::int64_t FramePeriodNs = 1'000'000'000 / 70;

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t t) {
  timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 11;
  const int rows = argc > 2 ? std::max(1, std::min(std::atoi(argv[2]), ScreenHeight)) : 1;
  const bool by_server = argc <= 3 || std::strcmp(argv[3], "surface") != 0;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "advert_floor_bench: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect bounds{0, 0, 640, 480};
  SDL_GetDisplayBounds(0, &bounds);
  SDL_Window* window = SDL_CreateWindow("advert floor (benchmark)", bounds.x, bounds.y, bounds.w, bounds.h,
                                        SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  Display* display = nullptr;
  Window x_window = 0;
  GC gc = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_PixelFormat* format = nullptr;
  if (window && by_server && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    display = info.info.x11.display;
    x_window = info.info.x11.window;
    gc = XCreateGC(display, x_window, 0, nullptr);
    format = SDL_AllocFormat(SDL_GetWindowPixelFormat(window));
  } else if (window && !by_server) {
    surface = SDL_GetWindowSurface(window);
    if (surface && surface->format->BytesPerPixel == 4) format = surface->format;
  }
  if (!format) {
    std::fprintf(stderr, "advert_floor_bench: no %s: %s\n", by_server ? "X11 window" : "32-bit window surface",
                 SDL_GetError());
    return 1;
  }
  SDL_ShowCursor(SDL_DISABLE);

  // The picture at 4:3 as large as fits, centred; screen row y shows in
  // window rows top(y) .. top(y + 1) - 1.
  int window_w = 0, window_h = 0;
  SDL_GetWindowSize(window, &window_w, &window_h);
  int w = window_w, h = window_w * 3 / 4;
  if (h > window_h) {
    h = window_h;
    w = window_h * 4 / 3;
  }
  const int left = (window_w - w) / 2, top = (window_h - h) / 2;
  auto row_top = [&](int y) { return top + (y * h + ScreenHeight - 1) / ScreenHeight; };

  const std::int64_t start = monotonic_ns();
  std::int64_t next = start, count_from = -1, last = 0;
  long pictures = 0;
  std::vector<SDL_Rect> bands;
  double cpu_from = 0, cpu_to = 0;
  for (long k = 0;; ++k) {
    next += FramePeriodNs;
    sleep_until_ns(next);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    // Screen rows in a new colour, into the window rows that show them:
    // rows y0 .. y0 + rows - 1, one band (two where they wrap round).
    // Screen rows y0 .. y0 + rows - 1 (wrapping round), each in a colour
    // of its own, into the window rows that show it.
    const int y0 = int(k % ScreenHeight);
    bands.clear();
    for (int i = 0; i < rows; ++i) {
      const int y = (y0 + i) % ScreenHeight;
      bands.push_back({left, row_top(y), w, row_top(y + 1) - row_top(y)});
    }
    for (std::size_t i = 0; i < bands.size(); ++i) {
      const SDL_Rect& b = bands[i];
      const std::uint32_t pixel = SDL_MapRGB(format, std::uint8_t(k), std::uint8_t(k >> 3), std::uint8_t(i));
      if (display) {
        XSetForeground(display, gc, pixel);
        XFillRectangle(display, x_window, gc, b.x, b.y, unsigned(b.w), unsigned(b.h));
        continue;
      }
      auto* base = static_cast<std::uint8_t*>(surface->pixels);
      for (int r = b.y; r < b.y + b.h; ++r) {
        auto* p = reinterpret_cast<std::uint32_t*>(base + std::size_t(r) * surface->pitch) + left;
        for (int x = 0; x < w; ++x) p[x] = pixel;
      }
    }
    if (display) XFlush(display);
    else SDL_UpdateWindowSurfaceRects(window, bands.data(), int(bands.size()));

    const std::int64_t now = monotonic_ns();
    if (count_from < 0 && now - start > 1'000'000'000) {  // start counting after 1 s
      count_from = now;
      cpu_from = cpu_seconds();
    }
    if (count_from >= 0) {
      ++pictures;
      last = now;
      if (now - count_from >= std::int64_t(seconds * 1e9)) {
        cpu_to = cpu_seconds();
        break;
      }
    }
  }
  const double wall = (last - count_from) / 1e9, cpu = cpu_to - cpu_from;
  std::string what = by_server ? "floor window" : "floor surface";
  if (rows > 1) what += ", " + std::to_string(rows) + " rows";
  std::printf("%s: %.1f s, %ld pictures presented: %.2f a second\n", what.c_str(), wall, pictures,
              (pictures - 1) / wall);
  std::printf("%s: CPU time %.3f s in %.1f s: %.2f%% of one core\n", what.c_str(), cpu, wall, 100 * cpu / wall);
  if (gc) XFreeGC(display, gc);
  if (display) SDL_FreeFormat(format);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
