// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_answer.h"

namespace pc {

// Filters typed bytes one at a time. While a question is out, an ESC starts held_, and match()
// judges the whole of held_ again after each further byte. A full match is stored for answer() and
// ends the wait; a mismatch gives the held bytes back as keys, in order.
TerminalAnswer::Match TerminalAnswer::match() const {
  static constexpr char Start[] = "\x1b[4;";
  std::size_t i = 0;
  for (; i < held_.size() && i < 4; ++i)
    if (held_[i] != Start[i]) return Match::No;
  if (i < 4) return Match::Part;
  int fields = 0, digits = 0;
  for (; i < held_.size(); ++i) {
    char c = held_[i];
    // At most six digits a number, so std::stoi in take() cannot overflow.
    if (c >= '0' && c <= '9' && digits < 6) {
      ++digits;
    } else if (c == ';' && fields == 0 && digits > 0) {
      ++fields;
      digits = 0;
    } else if (c == 't' && fields == 1 && digits > 0) {
      return i + 1 == held_.size() ? Match::Whole : Match::No;
    } else {
      return Match::No;
    }
  }
  return Match::Part;
}

void TerminalAnswer::take(const unsigned char* in, std::size_t size, std::int64_t now_ns, std::string& keys) {
  bool waiting = asked_ns_ >= 0 && now_ns - asked_ns_ < WaitNs;
  // The time is looked at only here, so a held ESC needs another call, even an empty one, to come
  // out.
  if (!held_.empty() && (now_ns - held_ns_ >= HoldNs || !waiting)) {
    keys += held_;  // no answer after all: keys typed
    held_.clear();
  }
  for (std::size_t i = 0; i < size; ++i) {
    char c = char(in[i]);
    if (held_.empty() && (c != '\x1b' || !waiting)) {
      keys += c;
      continue;
    }
    if (held_.empty()) held_ns_ = now_ns;
    held_ += c;
    switch (match()) {
      case Match::Part: break;
      case Match::Whole: {
        // In ESC[4;400;720t this finds the semicolon at index 7.
        std::size_t semi = held_.find(';', 4);
        height_ = std::stoi(held_.substr(4, semi - 4));
        width_ = std::stoi(held_.substr(semi + 1));
        answered_ = true;
        asked_ns_ = -1;
        waiting = false;
        held_.clear();
        break;
      }
      case Match::No:
        keys += held_;
        held_.clear();
        break;
    }
  }
}

bool TerminalAnswer::answer(int& height, int& width) {
  if (!answered_) return false;
  answered_ = false;
  height = height_;
  width = width_;
  return true;
}

}  // namespace pc
