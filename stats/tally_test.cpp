// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos_text.h"
#include "log_tally.h"
#include "quorvane.h"
#include "log_text.h"
#include "scratch_dir.h"

using testing_support::record;

namespace {

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Puts `field` at characters 22 to 26 of an otherwise blank line in `c`.
void set_line(const char* text, std::size_t at = 21) {
  std::memset(c, ' ', sizeof c);
  std::memcpy(c + at, text, std::strlen(text));
}

// What the record tests find in an event field, written out here apart
// from the table of record words; every word of the table has its row.
TEST(RecordTests, ClassifyTheEventField) {
  const struct {
    const char* field;
    std::size_t at;
    Counts counts;  // what dl, ul and post return
  } cases[] = {
      {"Downl", 21, {1, 0, 0}}, {"Added", 21, {0, 1, 0}}, {"Uploa", 21, {0, 1, 0}},
      {"Poste", 21, {0, 0, 1}}, {"downl", 21, {0, 0, 0}}, {"DOWNL", 21, {0, 0, 0}},
      {"Downl", 20, {0, 0, 0}},  // begins at character 21
      {"Downl", 22, {0, 0, 0}},  // begins at character 23
      {"Down", 21, {0, 0, 0}},   {"Downloaded", 21, {1, 0, 0}}, {"Upload", 21, {0, 1, 0}},
  };
  for (const auto& k : cases) {
    set_line(k.field, k.at);
    EXPECT_EQ(Counts(dl(), ul(), post()), k.counts) << k.field << " at " << k.at;
  }
  for (const RecordWord& r : RecordWords) {
    bool has_row = false;
    for (const auto& k : cases) has_row |= k.at == 21 && std::string(k.field) == r.word;
    EXPECT_TRUE(has_row) << "the record word " << r.word << " has no row here";
  }
}

// The log tally over logs in memory: which lines are record lines, and what
// of the data is read.
TEST(LogTally, CountsTheRecordLinesOfTheData) {
  const std::string dl = record("Downl"), up = record("Uploa"), add = record("Added"), po = record("Poste");
  const struct {
    const char* what;
    std::string log;
    Counts counts;
  } cases[] = {
      {"empty log", "", {}},
      {"33 characters count, 32 do not", record("Downl", 32) + "\n" + dl + "\n", {1, 0, 0}},
      {"32 characters and CR LF", record("Poste", 32) + "\r\n", {0, 0, 0}},
      {"last line without a line feed", up + "\n" + po, {0, 1, 1}},
      {"Added and Uploa", add + "\r\n" + up + "\r\n", {0, 2, 0}},
      {"nothing after the first 0x1A", dl + "\n\x1a" + dl + "\n", {1, 0, 0}},
      {"0xFF and 0x00 inside a line", dl.substr(0, 30) + std::string("\xff\0\xff\n", 4) + po + "\n", {1, 0, 1}},
      {"a line past the line buffer", record("Downl", 500) + "\n" + record("Poste", 80), {1, 0, 1}},
      {"CRs in the first 26 bytes are dropped", "12/22\r/26 09:14:03 01 \rDownloaded x\r\n", {1, 0, 0}},
      {"CRs shorten a line below 33", record("Downl", 31).insert(25, 20, '\r') + "\r\n", {0, 0, 0}},
      {"34 characters and no line feed", dl + "\n" + record("Poste", 34), {1, 0, 1}},
      {"0x1A in a later part", repeat(dl + "\r\n", 50) + "\x1a" + repeat(po + "\r\n", 50), {50, 0, 0}},
      {"0x1A in a line of the first part", repeat(up + "\r\n", 3) + up.substr(0, 10) + "\x1a" + repeat(up + "\n", 60), {0, 3, 0}},
      {"a line longer than the parts", dl + "\n" + record("Poste", 3000) + "\n" + dl, {2, 0, 1}},
  };
  // Each log read by the tally as one stream, and cut into parts read here
  // or in processes of their own, by the line loop and by the tally of
  // event fields, taken in reads of one byte, seven bytes or a whole
  // buffer: the same counts.
  for (const auto& k : cases) {
    for (std::size_t per_read : {std::size_t{1}, std::size_t{7}, dos::DosTextReader::BufferSize}) {
      dos::DosTextReader fp;
      fp.attach_memory(reinterpret_cast<const unsigned char*>(k.log.data()), k.log.size(), per_read);
      EXPECT_EQ(tally(fp), k.counts) << k.what << ", reads of " << per_read;
      for (std::size_t parts : {1u, 2u, 3u, 8u}) {
        for (bool in_this_process : {true, false}) {
          const dos::PartPlan plan{parts, 1, in_this_process};
          const std::string how = std::string(k.what) + ", " + std::to_string(parts) + " parts " +
                                  (in_this_process ? "here" : "in processes") + ", reads of " + std::to_string(per_read);
          dos::DosTextReader log;
          log.attach_memory(reinterpret_cast<const unsigned char*>(k.log.data()), k.log.size(), per_read);
          EXPECT_EQ(dos::read_in_parts(log, count_records, plan), k.counts) << how << ", line loop";
          log.attach_memory(reinterpret_cast<const unsigned char*>(k.log.data()), k.log.size(), per_read);
          EXPECT_EQ(activity_log::tally_records(log, count_records, plan), k.counts) << how << ", event fields";
        }
      }
    }
  }
}

// A log of more kinds of event fields than the tally's table of kinds
// holds (every record word among them, and fields that differ from them in
// one byte, also a NUL or 0xFF): the tally in parts reads on with the line
// loop and counts what the loop alone counts.
TEST(LogTally, ManyKindsOfEventFields) {
  std::string log;
  constexpr int Words = static_cast<int>(std::size(RecordWords));
  Counts want;
  for (int k = 0; k < 5000; ++k) {
    const RecordWord& word = RecordWords[k / 5 % Words];  // each word in turn, as a record and changed
    std::string field = word.word;
    if (k % 5 != 0) {
      // A kind of its own, not a record word: one byte changed (never to a
      // line feed, carriage return or 0x1A, which would change the lines).
      int byte = (k / 5 + 1) % 256;
      if (byte == '\n' || byte == '\r' || byte == 0x1A) byte += 100;
      field[k % 5] = static_cast<char>(field[k % 5] == byte ? byte + 1 : byte);
    } else {
      want.*word.count += 1;
    }
    std::string line = record("Downl", 40 + k % 7);
    line.replace(21, 5, field);
    log += line + "\r\n";
  }
  dos::DosTextReader fp;
  fp.attach_memory(reinterpret_cast<const unsigned char*>(log.data()), log.size());
  EXPECT_EQ(count_records(fp), want);
  for (const dos::PartPlan& plan : {dos::PartPlan{1, 1, true}, dos::PartPlan{3, 1, true}, dos::PartPlan{4, 1, false}}) {
    fp.attach_memory(reinterpret_cast<const unsigned char*>(log.data()), log.size());
    EXPECT_EQ(activity_log::tally_records(fp, count_records, plan), want) << plan.max_parts << " parts";
  }
}

// A log file large enough to be read in parts by the tally as the program
// runs it, on every processor it may use: each line counted once.
TEST(LogTally, LargeLogFileCountsEachLineOnce) {
  std::string log;
  for (const char* word : {"Downl", "Uploa", "Poste", "Added"}) log += repeat(record(word, 60) + "\r\n", 100000);
  testing_support::ScratchDir dir;
  testing_support::write_file(dir / "log", log);
  dos::DosTextReader fp;
  ASSERT_TRUE(fp.open((dir / "log").c_str()));
  EXPECT_EQ(tally(fp), Counts(100000, 200000, 100000));
}

TEST(ArgumentConversion, FollowsTheDecimalRule) {
  const struct {
    const char* text;
    std::int16_t value;
  } cases[] = {
      {"5", 5},        {"3", 3},        {"x", 0},         {"12abc", 12},   {" -2", -2},
      {"-2", -2},      {"+7", 7},       {"70000", 4464},  {"40000", -25536}, {"-3", -3},
      {"", 0},         {"-", 0},        {"+-1", 0},       {"\t\n\v\f\r 9", 9}, {"32767", 32767},
      {"32768", -32768}, {"65536", 0},  {"-65537", -1},   {"99999999999999999999", -1},
  };
  for (const auto& k : cases) EXPECT_EQ(to_int16(k.text), k.value) << '"' << k.text << '"';
}

}  // namespace
