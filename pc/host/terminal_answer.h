// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal's answer to "CSI 14 t" (the text area in pixels, xterm's
// window operations, which VTE terminals answer though their TIOCGWINSZ
// has no pixels): "CSI 4 ; height ; width t". Taken out of what is typed,
// never a key: while a question is out, bytes that may begin the answer
// are held, for HoldNs at the most, then given back as keys.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class TerminalAnswer {
 public:
  static constexpr char Question[] = "\x1b[14t";
  static constexpr std::int64_t HoldNs = 300'000'000, WaitNs = 2'000'000'000;

  /// The question has gone out at `now_ns`.
  void asked(std::int64_t now_ns) { asked_ns_ = now_ns; }
  /// Appends the keys among `size` bytes of `in` (typed at `now_ns`) to
  /// `keys`; an answer among them is kept for answer().
  void take(const unsigned char* in, std::size_t size, std::int64_t now_ns, std::string& keys);
  /// A new answer's height and width in pixels, once; false where none.
  bool answer(int& height, int& width);

 private:
  enum class Match { No, Part, Whole };
  Match match() const;

  std::string held_;
  std::int64_t asked_ns_ = -1, held_ns_ = 0;
  int height_ = 0, width_ = 0;
  bool answered_ = false;
};

}  // namespace pc
