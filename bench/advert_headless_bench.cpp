// SPDX-License-Identifier: GPL-2.0-or-later
// Frames a second of advert on the headless host: the whole program (set-up,
// frame loop, a key pressed during the last frame, text mode), timed on the
// wall clock.
//
//   advert_headless_bench [FRAMES]   (default 70000: 1000 s of advert)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "advert.h"
#include "headless_host.h"
#include "machine.h"
#include "runtime.h"

int main(int argc, char** argv) {
  long frames = argc > 1 ? std::atol(argv[1]) : 70000;
  if (frames < 1) {
    std::fprintf(stderr, "usage: advert_headless_bench [FRAMES]\n");
    return 2;
  }
  pc::HeadlessHost host;
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  long retraces = 0;
  host.on_poll = [&](pc::KeyPoll why) {
    if (why == pc::KeyPoll::Retrace && ++retraces == frames) host.press(0x1C0D);
  };
  auto start = std::chrono::steady_clock::now();
  int status = advert::Advert();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("advert headless: %ld frames in %.3f s: %.0f frames/s (%.1f us a frame, %.0fx real time)\n",
              frames, s, frames / s, 1e6 * s / frames, frames / s / 70.0);
  return status;
}
