// SPDX-License-Identifier: GPL-2.0-or-later
// advert in a real SDL window for a while: how many pictures a second it
// presents and how much CPU time it takes.
//
//   advert_window_bench [SECONDS]   (default 11; the first second is not
//                                    counted, to let the window settle)
//
// The host below wraps the SDL host, counts its presents and presses a key
// when the time is up, so the advert ends as after a key.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "advert.h"
#include "machine.h"
#include "runtime.h"
#include "sdl_host.h"

namespace {

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class MeasuringHost : public pc::Host {
 public:
  MeasuringHost(pc::SdlHost& sdl, double seconds) : sdl_(sdl), seconds_(seconds) {}

  std::int64_t now_ns() override { return sdl_.now_ns(); }
  void sleep_until_ns(std::int64_t t) override { sdl_.sleep_until_ns(t); }
  void present(const pc::ScreenView& s) override {
    sdl_.present(s);
    std::int64_t now = sdl_.now_ns();
    if (presents_ == 0 && now > 1'000'000'000) {  // start counting after 1 s
      start_ns_ = now;
      start_cpu_ = CpuSeconds();
    }
    if (start_ns_ >= 0) {
      if (presents_ > 0) {
        std::int64_t gap = now - last_ns_;
        shortest_ = std::min(shortest_, gap);
        longest_ = std::max(longest_, gap);
      }
      ++presents_;
      last_ns_ = now;
    }
  }
  void poll_keys(pc::KeyboardBuffer& keys, pc::KeyPoll why) override {
    sdl_.poll_keys(keys, why);
    if (!done_ && start_ns_ >= 0 && sdl_.now_ns() - start_ns_ >= std::int64_t(seconds_ * 1e9)) {
      done_ = true;
      end_cpu_ = CpuSeconds();
      keys.push(0x1C0D);
    }
  }

  void Report() const {
    double wall = (last_ns_ - start_ns_) / 1e9;
    double cpu = end_cpu_ - start_cpu_;
    std::printf("advert window: %.1f s, %ld pictures presented: %.2f a second (gaps %.2f..%.2f ms)\n",
                wall, presents_, (presents_ - 1) / wall, shortest_ / 1e6, longest_ / 1e6);
    std::printf("advert window: CPU time %.3f s in %.1f s: %.2f%% of one core\n", cpu, wall,
                100 * cpu / wall);
  }

 private:
  pc::SdlHost& sdl_;
  double seconds_;
  long presents_ = 0;
  std::int64_t start_ns_ = -1, last_ns_ = 0;
  std::int64_t shortest_ = INT64_MAX, longest_ = 0;
  double start_cpu_ = 0, end_cpu_ = 0;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 11;
  std::string error;
  auto sdl = pc::SdlHost::open("advert (benchmark)", error);
  if (!sdl) {
    std::fprintf(stderr, "advert_window_bench: %s\n", error.c_str());
    return 1;
  }
  MeasuringHost host(*sdl, seconds);
  pc::Machine machine(host);
  pc::Runtime runtime(machine);
  int status = advert::Advert();
  host.Report();
  sdl->exit();
  return status;
}
