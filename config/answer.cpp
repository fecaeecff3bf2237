// SPDX-License-Identifier: GPL-2.0-or-later
#include "answer.h"

#include <cstring>

Answer read_answer(dos::DosTextReader& in, AnswerField& field) {
  std::memset(field, 0, sizeof field);
  for (;;) {
    int ch = in.get();
    while (is_answer_white_space(ch)) ch = in.get();
    if (ch == dos::End) return Answer::Ended;

    std::size_t n = 0;        // characters of the answer so far
    bool ended_by_zero = false;
    for (; ch != dos::End && !is_answer_white_space(ch); ch = in.get()) {
      if (ch == 0) ended_by_zero = true;
      if (ended_by_zero) continue;
      if (n < sizeof field) field[n] = static_cast<char>(ch);
      ++n;
    }
    if (n > sizeof field) {
      std::memset(field, 0, sizeof field);
      return Answer::TooLong;
    }
    if (n > 0) return Answer::Taken;
    // A word that begins with a zero byte: go on to the next one.
  }
}
