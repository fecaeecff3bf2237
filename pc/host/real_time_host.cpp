// SPDX-License-Identifier: GPL-2.0-or-later
#include "real_time_host.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace pc {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_sigint(int) { interrupted = 1; }

// How late a sleep may end: less than a retrace lasts (two scan lines,
// about 64 us).
constexpr unsigned long TimerSlackNs = 50'000;

// The system's monotonic clock in nanoseconds.
std::int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

RealTimeHost::RealTimeHost() : start_ns_(monotonic_ns()) {
  struct sigaction sa {};
  sa.sa_handler = on_sigint;
  sa.sa_flags = SA_RESTART;  // the sleeps end all the same: they are never restarted
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, TimerSlackNs);
#endif
}

std::int64_t RealTimeHost::now_ns() { return monotonic_ns() - start_ns_; }

void RealTimeHost::sleep_until_ns(std::int64_t t_ns) {
  std::int64_t wake = start_ns_ + t_ns;
  timespec ts{time_t(wake / 1'000'000'000), long(wake % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (interrupted) return;
  }
}

void RealTimeHost::take_break(KeyboardBuffer& keys) {
  if (!interrupted) return;
  interrupted = 0;
  keys.push(KeyboardBuffer::BreakKeystroke);
}

}  // namespace pc
