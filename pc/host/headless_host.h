// SPDX-License-Identifier: GPL-2.0-or-later
// A host without a screen, for tests and capture. Its clock is virtual: it
// starts at 0, moves on by StatusReadStepNs at every read of the input
// status port and jumps ahead when the machine sleeps, so every retrace
// wait ends at once in real time and every run is the same. Keys come only
// from press() (or on_poll): a key read with none queued waits for ever.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "host.h"

namespace pc {

class HeadlessHost : public Host {
 public:
  static constexpr std::int64_t StatusReadStepNs = 1000;

  std::int64_t now_ns() override { return now_ns_; }
  void sleep_until_ns(std::int64_t t_ns) override;
  void status_read() override { now_ns_ += StatusReadStepNs; }
  void present(const ScreenView& screen) override;
  void poll_keys(KeyboardBuffer& keys, KeyPoll why) override;

  /// Queues a keystroke; it reaches the keyboard buffer at the next poll.
  void press(std::uint16_t keystroke) { queued_.push_back(keystroke); }

  /// Called at every poll for keys, before queued keys are delivered.
  std::function<void(KeyPoll why)> on_poll;
  /// Called at every presented picture.
  std::function<void(const ScreenView& screen)> on_present;

  std::int64_t presents() const { return presents_; }

 private:
  std::int64_t now_ns_ = 0;
  std::int64_t presents_ = 0;
  std::deque<std::uint16_t> queued_;
};

}  // namespace pc
