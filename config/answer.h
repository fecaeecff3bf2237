// SPDX-License-Identifier: GPL-2.0-or-later
// Reading one answer of the quorvcfg dialogue from a DOS text stream.
//
//   white space   codes 9 to 13 and 32, skipped before an answer, across any
//                 number of lines; an empty line answers nothing
//   a word        the run of other bytes up to the next white space or the
//                 end of the input; codes 128 to 255 are ordinary characters
//   the answer    the word's characters before its first zero byte, stored
//                 as typed; a zero byte ends the answer as it ends a string,
//                 and the rest of that word is dropped (a word that begins
//                 with a zero byte answers nothing)
//
// The byte that ends a word is white space or the end, so the next answer
// starts right after it: one line of three words answers three questions,
// and whatever follows the last answer wanted is never read.
#pragma once

#include "dos_text.h"
#include "slot_layout.h"

/// An answer field: the answer's characters, then zero bytes up to its full
/// width; an answer of exactly 40 characters fills it with no zero byte.
using AnswerField = char[slots::MaxPathLength];

enum class Answer {
  Taken,    ///< the field holds the answer
  TooLong,  ///< more than 40 characters: the word was read and dropped
  Ended,    ///< the input ended before an answer; the field is all zeros
};

/// True for the bytes that separate answers (9 to 13 and 32): what a path
/// must not hold to be read back whole as one answer.
constexpr bool is_answer_white_space(int ch) { return (ch >= 9 && ch <= 13) || ch == ' '; }

/// Reads the next answer from `in` into `field`.
Answer read_answer(dos::DosTextReader& in, AnswerField& field);
