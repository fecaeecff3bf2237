#include "quorvane_exe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "run_program.h"
#include "slot_layout.h"

using namespace testing_support;

namespace {

// A file as long as the slots reach, of `fill` bytes, with a zero byte as
// byte 40 of every slot.
std::string slot_bearing_file(char fill, std::size_t size = slots::SlotsEnd) {
  std::string bytes(size, fill);
  for (long offset : slots::SlotOffsets) bytes[offset + slots::MaxPathLength] = '\0';
  return bytes;
}

bool check_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  bool fits = has_path_slots(fd);
  close(fd);
  return fits;
}

TEST(HasPathSlots, AcceptsOnlyFilesTheSlotWritesFitInto) {
  ScratchDir dir;
  const struct {
    const char* what;
    std::string bytes;
    bool fits;
  } cases[] = {
      {"the slots' end exactly", slot_bearing_file('\xAA'), true},
      {"longer, as an executable is", slot_bearing_file('\xAA', 20000), true},
      {"all zeros", std::string(slots::SlotsEnd, '\0'), true},
      {"one byte short of the last slot's end", slot_bearing_file('\xAA').substr(0, slots::SlotsEnd - 1), false},
      {"empty", "", false},
      {"a small text file", "REM not a program\r\n", false},
      {"log slot byte 40 not zero", slot_bearing_file('\0').replace(slots::LogSlotOffset + 40, 1, "x"), false},
      {"report slot byte 40 not zero", slot_bearing_file('\0').replace(slots::ReportSlotOffset + 40, 1, "x"), false},
      {"header slot byte 40 not zero", slot_bearing_file('\0').replace(slots::HeaderSlotOffset + 40, 1, "x"), false},
  };
  for (const auto& c : cases) {
    write_file(dir / "f", c.bytes);
    EXPECT_EQ(check_file(dir / "f"), c.fits) << c.what;
  }
  EXPECT_FALSE(check_file(dir.path())) << "a directory";
  EXPECT_TRUE(check_file(quorvane_binary())) << "the built quorvane";
}

TEST(WriteSlot, WritesFortyOneBytesAtTheOffsetAndNothingElse) {
  ScratchDir dir;
  const std::string before = slot_bearing_file('\xAA', 10000);
  const std::string forty(40, '\\');
  const struct {
    std::string answer;
    long offset;
  } cases[] = {{"c:\\zyb\\logs\\log", slots::LogSlotOffset},
               {"x", slots::ReportSlotOffset},
               {forty, slots::HeaderSlotOffset},
               {"line\nfeed", slots::LogSlotOffset}};  // untranslated: no CR is added
  for (const auto& c : cases) {
    write_file(dir / "exe", before);
    AnswerField field = {};
    std::memcpy(field, c.answer.data(), c.answer.size());
    int fd = open((dir / "exe").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_slot(fd, c.offset, field)) << c.answer;
    EXPECT_TRUE(save_and_close(fd));
    std::string expected = before;
    expected.replace(c.offset, slots::SlotWidth, c.answer + std::string(slots::SlotWidth - c.answer.size(), '\0'));
    EXPECT_TRUE(read_file(dir / "exe") == expected) << c.answer;
  }
}

TEST(WriteSlot, ReportsAFailedPositioningWriteOrFlush) {
  ScratchDir dir;
  write_file(dir / "exe", slot_bearing_file('\0'));
  AnswerField field = {'a'};
  // Open for reading only: the write is refused, even for root.
  int fd = open((dir / "exe").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(write_slot(fd, slots::LogSlotOffset, field));
  close(fd);
  fd = open((dir / "exe").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(write_slot(fd, -1, field));  // no such position
  close(fd);
  // A pipe can be neither positioned nor flushed to disk.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(write_slot(p[1], slots::LogSlotOffset, field));
  EXPECT_FALSE(save_and_close(p[1]));
  close(p[0]);
  EXPECT_TRUE(read_file(dir / "exe") == slot_bearing_file('\0')) << "the file changed";
}

}  // namespace
