// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless_host.h"

namespace pc {

// Keeps virtual time and passes pictures and key polls to the callbacks, where set.
void HeadlessHost::sleep_until_ns(std::int64_t t_ns) {
  if (t_ns > now_ns_) now_ns_ = t_ns;
}

void HeadlessHost::present(const ScreenView& screen) {
  ++presents_;
  if (on_present) on_present(screen);
}

void HeadlessHost::poll_keys(KeyboardBuffer& keys, KeyPoll why) {
  // Runs first, so a key it queues with press() can arrive in this same poll.
  if (on_poll) on_poll(why);
  while (!queued_.empty() && keys.push(queued_.front())) queued_.pop_front();
}

}  // namespace pc
