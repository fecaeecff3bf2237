// SPDX-License-Identifier: GPL-2.0-or-later
#include "quorvane_exe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "quorvane_copy.h"
#include "slot_layout.h"

using namespace testing_support;

namespace {

// A file of `fill` bytes, as long as `size`, with the signature at its
// offset and a zero byte as byte 40 of every slot.
std::string slot_bearing_file(char fill, std::size_t size = slots::SlotsEnd) {
  std::string bytes(size, fill);
  bytes.replace(slots::SignatureOffset, sizeof slots::Signature, slots::Signature, sizeof slots::Signature);
  for (long offset : slots::SlotOffsets) bytes[offset + slots::MaxPathLength] = '\0';
  return bytes;
}

bool recognised(const std::string& path, SlotSpan* span = nullptr) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  SlotSpan s;
  bool taken = read_slot_span(fd, s);
  close(fd);
  if (span) *span = s;
  return taken;
}

void put_answer(SlotSpan& span, long offset, const std::string& answer) {
  AnswerField field = {};
  std::memcpy(field, answer.data(), answer.size());
  put_slot(span, offset, field);
}

TEST(ReadSlotSpan, TakesOnlyFilesWithTheSignatureAndRoomForTheSlots) {
  ScratchDir dir;
  std::string signature_cut = slot_bearing_file('\0');
  signature_cut[slots::SignatureOffset + sizeof slots::Signature - 1] = 'X';  // its NUL
  std::string signature_moved = slot_bearing_file('\0');
  signature_moved.insert(slots::SignatureOffset, 1, '\0').resize(slots::SlotsEnd);
  const struct {
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"the slots' end exactly", slot_bearing_file('\xAA'), true},
      {"longer, as an executable is", slot_bearing_file('\xAA', 20000), true},
      {"one byte short of the last slot's end", slot_bearing_file('\xAA').substr(0, slots::SlotsEnd - 1), false},
      {"empty", "", false},
      {"a small text file", "REM not a program\r\n", false},
      // Room for the slots and zeros at their ends, as most programs have.
      {"all zeros: no signature", std::string(slots::SlotsEnd, '\0'), false},
      {"the signature's NUL replaced", signature_cut, false},
      {"the signature one byte late", signature_moved, false},
      {"log slot byte 40 not zero", slot_bearing_file('\0').replace(slots::LogSlotOffset + 40, 1, "x"), false},
      {"report slot byte 40 not zero", slot_bearing_file('\0').replace(slots::ReportSlotOffset + 40, 1, "x"), false},
      {"header slot byte 40 not zero", slot_bearing_file('\0').replace(slots::HeaderSlotOffset + 40, 1, "x"), false},
  };
  for (const auto& c : cases) {
    write_file(dir / "f", c.bytes);
    EXPECT_EQ(recognised(dir / "f"), c.taken) << c.what;
  }
  EXPECT_FALSE(recognised(dir.path())) << "a directory";
  SlotSpan span;
  ASSERT_TRUE(recognised(quorvane_binary(), &span)) << "the built quorvane";
  EXPECT_EQ(slot_path(span, slots::LogSlotOffset), "c:\\zyb\\logs\\log");
  EXPECT_EQ(slot_path(span, slots::ReportSlotOffset), "c:\\zyb\\textfile\\quorvane.ans");
  EXPECT_EQ(slot_path(span, slots::HeaderSlotOffset), "c:\\zyb\\textfile\\darodida.ans");
}

// No program installed on this system passes for a quorvane executable,
// though many have room for the slots and zeros where they end; quorvane
// itself, where its package is installed, is one.
TEST(ReadSlotSpan, TakesNoProgramInUsrBin) {
  int checked = 0;
  for (const auto& e : std::filesystem::directory_iterator("/usr/bin")) {
    if (!e.is_regular_file() || access(e.path().c_str(), R_OK) != 0) continue;
    if (e.path().filename() == "quorvane") continue;
    EXPECT_FALSE(recognised(e.path())) << e.path();
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no readable program in /usr/bin";
}

// The slot images go into the span and the span back to its place: only the
// 41 bytes of each slot change, the gaps and the signature go back as read.
TEST(WriteSlotSpan, ChangesTheSlotsAndNothingElse) {
  ScratchDir dir;
  const std::string before = slot_bearing_file('\xAA', 10000);
  const std::string forty(40, '\\');
  const struct {
    std::string log, report, header;
  } cases[] = {
      {"c:\\zyb\\logs\\log", "x", forty},
      {forty, forty, forty},
      {"line\nfeed", "\xB3\xFF", "h"},  // untranslated: no CR is added
  };
  for (const auto& c : cases) {
    write_file(dir / "exe", before);
    int fd = open((dir / "exe").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    SlotSpan span;
    ASSERT_TRUE(read_slot_span(fd, span));
    put_answer(span, slots::LogSlotOffset, c.log);
    put_answer(span, slots::ReportSlotOffset, c.report);
    put_answer(span, slots::HeaderSlotOffset, c.header);
    EXPECT_EQ(slot_path(span, slots::LogSlotOffset), c.log);
    EXPECT_EQ(slot_path(span, slots::ReportSlotOffset), c.report);
    EXPECT_EQ(slot_path(span, slots::HeaderSlotOffset), c.header);
    EXPECT_TRUE(write_slot_span(fd, span)) << c.log;
    EXPECT_TRUE(save_and_close(fd));
    std::string expected = before;
    for (auto [offset, path] : {std::pair{slots::LogSlotOffset, c.log}, {slots::ReportSlotOffset, c.report},
                                {slots::HeaderSlotOffset, c.header}})
      expected.replace(offset, slots::SlotWidth, path + std::string(slots::SlotWidth - path.size(), '\0'));
    EXPECT_TRUE(read_file(dir / "exe") == expected) << c.log;
  }
}

TEST(WriteSlotSpan, ReportsAFailedWriteOrFlush) {
  ScratchDir dir;
  const std::string bytes = slot_bearing_file('\0');
  write_file(dir / "exe", bytes);
  SlotSpan span;
  span.fill('a');
  // Open for reading only: the write is refused, even for root.
  int fd = open((dir / "exe").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(write_slot_span(fd, span));
  close(fd);
  // A pipe can be neither written at an offset nor flushed to disk.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(write_slot_span(p[1], span));
  EXPECT_FALSE(save_and_close(p[1]));
  close(p[0]);
  EXPECT_TRUE(read_file(dir / "exe") == bytes) << "the file changed";
}

}  // namespace
