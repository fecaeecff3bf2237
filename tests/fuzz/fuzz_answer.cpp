// SPDX-License-Identifier: GPL-2.0-or-later
// The configurator's answer reader against a plain tokenisation of the same
// standard input:
//
//   the data ends at the first 0x1A and every CR is dropped; the words are
//   the runs of bytes other than white space (codes 9 to 13 and 32); a
//   word's answer is its bytes before its first zero byte; a word whose
//   answer is empty answers nothing; an answer longer than 40 characters is
//   refused (TooLong) and the next read starts after it.
//
// Checked for every answer: the result, the field (the answer then zero
// bytes to 40), and that what stands before the first zero byte of a field
// never holds white space and is at most 40 characters; once the input has
// ended every further read ends with an all-zero field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "answer.h"
#include "dos_text.h"
#include "fuzz_check.h"

namespace {

bool is_white_space(unsigned char ch) { return (ch >= 9 && ch <= 13) || ch == ' '; }

struct Expected {
  Answer result;
  std::string text;
};

std::vector<Expected> tokenise(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t k = 0; k < size && data[k] != 0x1A; ++k)
    if (data[k] != '\r') text += static_cast<char>(data[k]);
  std::vector<Expected> answers;
  std::size_t k = 0;
  for (;;) {
    while (k < text.size() && is_white_space(text[k])) ++k;
    if (k == text.size()) break;
    std::size_t end = k;
    while (end < text.size() && !is_white_space(text[end])) ++end;
    std::string word = text.substr(k, end - k);
    k = end;
    word = word.substr(0, word.find('\0'));
    if (word.empty()) continue;
    if (word.size() > slots::MaxPathLength)
      answers.push_back({Answer::TooLong, ""});
    else
      answers.push_back({Answer::Taken, word});
  }
  answers.push_back({Answer::Ended, ""});
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Expected> want = tokenise(data, size);
  dos::DosTextReader in;
  in.attach_memory(data, size);
  // One read more than there are answers: the end must stay the end.
  for (std::size_t n = 0; n <= want.size(); ++n) {
    const Expected& w = n < want.size() ? want[n] : want.back();
    AnswerField field;
    std::memset(field, 0x55, sizeof field);
    const Answer got = read_answer(in, field);
    FUZZ_CHECK(got == w.result, "answer %zu: result %d, the tokenisation gives %d", n, static_cast<int>(got),
               static_cast<int>(w.result));
    const std::size_t length = strnlen(field, sizeof field);
    for (std::size_t k = 0; k < length; ++k)
      FUZZ_CHECK(!is_white_space(static_cast<unsigned char>(field[k])), "answer %zu: white space at %zu", n, k);
    for (std::size_t k = length; k < sizeof field; ++k)
      FUZZ_CHECK(field[k] == 0, "answer %zu: byte %zu after the end is not zero", n, k);
    FUZZ_CHECK(std::string(field, length) == w.text, "answer %zu: \"%.*s\", the tokenisation gives \"%s\"", n,
               static_cast<int>(length), field, w.text.c_str());
    FUZZ_CHECK(got != Answer::Taken || length > 0, "answer %zu: taken but empty", n);
  }
  return 0;
}
