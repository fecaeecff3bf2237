// SPDX-License-Identifier: GPL-2.0-or-later
// The window picture's scaling alone: advert's pictures on the headless
// host drawn into a plain buffer of a window's size, as the SDL host
// draws them into its window surface, timed on the wall clock; also how
// many window rows a picture redraws. Then the same pictures by rows, as
// the host hands them to an X server as rectangles: the screen rows sent
// a picture, of them how many in one colour, the rows and runs to fill (a
// row of one colour, or another row's ground and its other runs; the X
// painter sends fewer rectangles, as it joins those a row below repeats),
// and the time.
//
//   advert_scaler_bench [WIDTH HEIGHT [FRAMES]]   (default 1024 768 7000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "advert.h"
#include "headless_host.h"
#include "machine.h"
#include "picture_scaler.h"
#include "runtime.h"
#include "screen_colors.h"

int main(int argc, char** argv) {
  int width = argc > 2 ? std::atoi(argv[1]) : 1024;
  int height = argc > 2 ? std::atoi(argv[2]) : 768;
  long frames = argc > 3 ? std::atol(argv[3]) : 7000;
  if (width < 1 || height < 1 || frames < 1) {
    std::fprintf(stderr, "usage: advert_scaler_bench [WIDTH HEIGHT [FRAMES]]\n");
    return 2;
  }
  std::vector<std::uint32_t> window(std::size_t(width) * height);
  pc::PictureScaler scaler, by_rows;
  scaler.layout(width, height);
  by_rows.layout(width, height);
  std::vector<pc::PictureScaler::Run> runs;
  long sent = 0, one_entry = 0, rectangles = 0;
  double rows_seconds = 0;
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  long retraces = 0, rows = 0;
  double seconds = 0;
  host.on_present = [&](const pc::ScreenView& screen) {
    auto start = std::chrono::steady_clock::now();
    pc::RgbTable colors = pc::screen_rgb(screen);
    for (const auto& band : scaler.draw<std::uint32_t>(screen.pixels, colors.data(), 0, window.data(), width * 4,
                                                         screen.row_writes))
      rows += band.h;
    auto middle = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(middle - start).count();
    for (const auto& row : by_rows.changed_rows(screen.pixels, colors.data(), screen.row_writes)) {
      ++sent;
      if (row.one_entry) {
        ++one_entry;
        ++rectangles;
        continue;
      }
      const std::uint8_t ground = by_rows.runs(screen.pixels, row.sy, runs);
      rectangles += 1 + std::count_if(runs.begin(), runs.end(), [&](const auto& r) { return r.entry != ground; });
    }
    rows_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
  };
  host.on_poll = [&](pc::KeyPoll why) {
    if (why == pc::KeyPoll::Retrace && ++retraces == frames) host.press(0x1C0D);
  };
  int status = advert::Advert();
  std::printf("advert scaler at %dx%d: %.1f us a picture, %.0f of %d window rows redrawn a picture "
              "(%.2f%% of one core at 70 pictures a second)\n",
              width, height, 1e6 * seconds / frames, double(rows) / frames, height,
              100 * seconds / frames * 70);
  std::printf("advert rows at %dx%d: %.1f us a picture, %.1f screen rows sent a picture, %.1f of them in one "
              "colour, %.0f rows and runs to fill (%.2f%% of one core at 70 pictures a second)\n",
              width, height, 1e6 * rows_seconds / frames, double(sent) / frames, double(one_entry) / frames,
              double(rectangles) / frames, 100 * rows_seconds / frames * 70);
  return status;
}
