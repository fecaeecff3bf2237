// SPDX-License-Identifier: GPL-2.0-or-later
#include "answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What read_answer gives, call after call, until the input has ended: each
// answer as its field's text, "<too long>" for a refused one, "<end>" last.
std::vector<std::string> answers(const std::string& bytes) {
  dos::DosTextReader in;
  in.attach_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::vector<std::string> got;
  // Bounds the loop should the end not be reported; the list then lacks its closing "<end>" and
  // the caller's comparison fails. The longest case below needs seven calls.
  for (int calls = 0; calls < 20; ++calls) {
    AnswerField field;
    std::memset(field, 'x', sizeof field);  // must come back zero-padded
    Answer a = read_answer(in, field);
    if (a == Answer::Ended) {
      // The 'x' fill must be gone here too: an ended read still clears the field.
      EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, '\0')) << bytes;
      got.push_back("<end>");
      break;
    }
    if (a == Answer::TooLong) {
      got.push_back("<too long>");
      continue;
    }
    std::string text(field, sizeof field);
    // A full field has no zero byte; find() then gives npos and substr() takes all 40 characters.
    std::string answer = text.substr(0, text.find('\0'));
    EXPECT_FALSE(answer.empty()) << bytes;
    // Rebuilding the field from the answer catches a leftover 'x' as well as stray bytes after the
    // first zero: "ab" must be followed by 38 zeros.
    EXPECT_EQ(text, answer + std::string(sizeof field - answer.size(), '\0')) << bytes;
    got.push_back(answer);
  }
  return got;
}

// Each row lists its results up to "<end>", so an extra, missing or merged answer fails it.
TEST(ReadAnswer, TakesOneWordAtATime) {
  const std::string forty(40, 'F');
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"one line of three words", "c:\\a\\log c:\\h.ans c:\\r.ans\n",
       {"c:\\a\\log", "c:\\h.ans", "c:\\r.ans", "<end>"}},
      {"separate lines after empty lines", "\n\n a\r\n \t \r\n\nb\nc\n", {"a", "b", "c", "<end>"}},
      {"every white space code separates", "a\tb\nc\vd\fe f", {"a", "b", "c", "d", "e", "f", "<end>"}},
      {"the last word needs no line end", "   last", {"last", "<end>"}},
      {"nothing but white space", " \t\r\n\v\f ", {"<end>"}},
      {"empty input", "", {"<end>"}},
      {"stored as typed", "C:/Zyb\\LOGS\\log ..\\x", {"C:/Zyb\\LOGS\\log", "..\\x", "<end>"}},
      {"codes 128 to 255 are characters", "\x80\xB3\xff \xe9t\xe9", {"\x80\xB3\xff", "\xe9t\xe9", "<end>"}},
      {"control codes outside 9 to 13 are characters", "a\x1b[0m \x01\x08", {"a\x1b[0m", "\x01\x08", "<end>"}},
      {"0x1A ends the input mid-word", "ab\x1a" "cd ef", {"ab", "<end>"}},
      {"0x1A ends the input for good", "a\n\x1a\nb c d", {"a", "<end>"}},
      {"CR is dropped by the stream, even inside a word", "a\rb\r\n", {"ab", "<end>"}},
      {"40 characters are taken whole", forty + " x", {forty, "x", "<end>"}},
      {"41 characters are refused, the next word read", forty + "G next", {"<too long>", "next", "<end>"}},
      {"a long word is dropped whole", std::string(500, 'L') + "\nok", {"<too long>", "ok", "<end>"}},
      {"a zero byte ends the answer, the rest of its word is dropped", "ab\0cd ef"s, {"ab", "ef", "<end>"}},
      {"a word beginning with a zero byte answers nothing", "\0xy\n\0 z"s, {"z", "<end>"}},
      {"the answer before a zero byte is what must fit", forty + "\0"s + std::string(50, 'T'), {forty, "<end>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(answers(c.input), c.expected) << c.what;
}

TEST(ReadAnswer, LeavesTheRestOfTheLineForTheNextQuestion) {
  const std::string bytes = "one two three four\n";
  dos::DosTextReader in;
  in.attach_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  AnswerField field;
  ASSERT_EQ(read_answer(in, field), Answer::Taken);
  // Built with an explicit length because a full field has no NUL to stop at.
  EXPECT_STREQ(std::string(field, sizeof field).c_str(), "one");
  // The blank that ended "one" is gone; everything after it is still there.
  std::string rest;
  for (int b; (b = in.get()) != dos::End;) rest += static_cast<char>(b);
  EXPECT_EQ(rest, "two three four\n");
}

// Arbitrary input, as a fuzzer would give it: every answer taken is 1 to 40
// characters without white space or zero bytes, zero-padded, and the input
// always ends within as many answers as it has bytes.
TEST(ReadAnswer, HoldsItsContractOnArbitraryInput) {
  const char alphabet[] = {'a', '\\', ' ', '\n', '\t', '\r', '\0', '\x1a', '\xff', '\v'};
  // The fixed seed gives the same inputs in each run, so a failure can be repeated.
  unsigned state = 12345;
  // The comma expression steps the generator, then returns bits 16 to 30 of the new state (0 to
  // 32767); the low bits of such a generator repeat with short periods.
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 129: empty input occurs, and there is room for words over 40
    // characters.
    std::string bytes(next() % 130, '\0');
    for (char& b : bytes) b = next() % 4 == 0 ? alphabet[next() % sizeof alphabet] : 'a';
    dos::DosTextReader in;
    in.attach_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::size_t calls = 0;
    for (;; ++calls) {
      // A result other than Ended uses up at least one byte, so n bytes give at most n of them
      // before the end; empty input must end on the first call.
      ASSERT_LE(calls, bytes.size()) << "never ended";
      AnswerField field;
      Answer a = read_answer(in, field);
      if (a == Answer::Ended) break;
      if (a == Answer::TooLong) continue;
      const std::string text(field, sizeof field);
      const std::size_t n = text.find('\0') == std::string::npos ? sizeof field : text.find('\0');
      ASSERT_GE(n, 1u);
      // The set includes CR and 0x1A because the stream drops the one and ends at the other, so
      // neither may reach a field.
      EXPECT_EQ(text.find_first_of(std::string(" \t\n\v\f\r\x1a", 7)), std::string::npos) << text;
      // With n at 40, substr(40) is a valid empty string and the expected padding is empty too.
      EXPECT_EQ(text.substr(n), std::string(sizeof field - n, '\0'));
    }
  }
}

}  // namespace
