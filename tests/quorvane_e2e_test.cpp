// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane run end to end: a copy of the built executable, its slots
// pointed at files in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "log_text.h"
#include "quorvane_copy.h"
#include "slot_layout.h"
#include "worked_example.h"

using namespace testing_support;
using worked_example::OneDownload, worked_example::OneUpload, worked_example::OnePost, worked_example::summary_line;

namespace {

class QuorvaneRun : public ::testing::Test, protected QuorvaneScratch {
 protected:
  QuorvaneRun() {
    write_file(header, "");
    configure(log, report, header);
  }
  RunResult tally(const std::string& log_bytes) {
    write_file(log, log_bytes);
    return run_copy({"5", "3"});
  }
};

struct LogCase {
  const char* what;
  std::string bytes;
  Counts counted;
};

TEST_F(QuorvaneRun, CountsRecordLines) {
  const std::string dl = record("Downl"), up = record("Uploa"), add = record("Added"), po = record("Poste");
  const LogCase cases[] = {
      {"empty log", "", Counts{}},
      {"first byte 0x1A", "\x1a" + dl + "\n", Counts{}},
      {"one of each, LF", dl + "\n" + up + "\n" + add + "\n" + po + "\n", OneDownload + 2 * OneUpload + OnePost},
      {"CR LF line ends", dl + "\r\n" + po + "\r\n", OneDownload + OnePost},
      {"33 characters count, 32 do not", record("Downl", 32) + "\n" + dl + "\n", OneDownload},
      {"32 characters and CR LF", record("Downl", 32) + "\r\n", Counts{}},
      {"CR inside a line is dropped", record("Downl", 32).insert(5, "\r") + "\n", Counts{}},
      {"CR before the field shifts nothing", "\r" + dl + "\n", OneDownload},
      {"last line without LF", dl + "\n" + po, OneDownload + OnePost},
      {"nothing after 0x1A counts", dl + "\n\x1a" + dl + "\n" + po + "\n", OneDownload},
      {"0x1A mid-line ends the data", po.substr(0, 30) + "\x1a" + "xxx\n", Counts{}},
      {"0xFF and 0x00 are characters", std::string("\xff\0", 2) + dl.substr(2) + "\n" + up + "\n",
       OneDownload + OneUpload},
      {"lower case and shifted words", record("downl") + "\n" + " " + dl + "\n" + dl.substr(1) + "x\n", Counts{}},
      {"long lines are classified", record("Poste", 5000) + "\n" + record("Added", 81) + "\n" + dl + "\n",
       OneDownload + OneUpload + OnePost},
      {"short lines ignored", "Poste\n\n\n" + std::string(21, ' ') + "Downl\n", Counts{}},
  };
  for (const auto& c : cases) {
    RunResult r = tally(c.bytes);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, summary_line(c.counted)) << c.what;
  }
}

// Ten million lines, with counts past 32,767 (uploads), exactly 65,536
// (posts: 0 in 16 bits) and past 65,535 (downloads): the counts are exact,
// and the report's labels and bars hold them in full.
TEST_F(QuorvaneRun, CountsPastSixteenBits) {
  constexpr long Lines = 10'000'000, Dls = 100'000, Uls = 40'000, Posts = 65'536;
  {
    std::ofstream f(log, std::ios::binary);
    const std::string dl = record("Downl") + "\r\n", up = record("Uploa") + "\n", add = record("Added") + "\r\n",
                      po = record("Poste") + "\r\n";
    const std::string other = record("Logon") + "\r\n";
    std::string chunk;
    long dls = 0, uls = 0, posts = 0;
    for (long n = 0; n < Lines; ++n) {
      // Records spread through the log, the rest short lines and other events.
      if (dls < Dls && n % 97 == 3) {
        chunk += dl;
        ++dls;
      } else if (uls < Uls && n % 211 == 5) {
        chunk += uls % 2 ? up : add;
        ++uls;
      } else if (posts < Posts && n % 149 == 7) {
        chunk += po;
        ++posts;
      } else {
        chunk += n % 5 == 0 ? other : "\r\n";
      }
      if (chunk.size() > (1 << 20)) {
        f << chunk;
        chunk.clear();
      }
    }
    f << chunk;
    ASSERT_EQ(dls, Dls);
    ASSERT_EQ(uls, Uls);
    ASSERT_EQ(posts, Posts);
    ASSERT_TRUE(f.good());
  }
  // 70000 wanted posts is 4464 in 16 bits, 40001 wanted uploads -25535.
  RunResult r = run_copy({"70000", "40001"});
  EXPECT_EQ(r.status, 0);
  const Counts counted = Dls * OneDownload + Uls * OneUpload + Posts * OnePost;
  EXPECT_EQ(r.out, summary_line(counted));
  EXPECT_TRUE(read_file(report) == worked_example::expected_report("", counted, -25535, 4464)) << "the report differs";
}

TEST_F(QuorvaneRun, WrongArgumentCountGivesUsage) {
  // No log exists: the usage text must come before any attempt to open it.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"5"}, {"5", "3", "1"}}) {
    RunResult r = run_copy(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Proper format: quorvane DesiredPosts DesiredUploads\r\n");
  }
}

TEST_F(QuorvaneRun, UnopenableLogIsAnErrorAndTouchesNoReport) {
  write_file(report, "yesterday's report");
  // The log path missing, then a directory.
  RunResult missing = run_copy({"5", "3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "\r\nError Opening file\r\n");
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  RunResult directory = run_copy({"5", "3"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.out, "\r\nError Opening file\r\n");
  EXPECT_EQ(read_file(report), "yesterday's report");
}

// DOS paths that try to climb above their drive's root, in a quorvane whose
// drives' roots are TEST_DOS_ROOT: ".." at the root stays at the root, as
// DOS has it. outside.log beside the DOS root must never be opened, nor a
// report written beside it; the one in the DOS root is the log they reach.
TEST(DosRoot, DosPathsNeverClimbAboveTheDosRoot) {
  const std::string root = TEST_DOS_ROOT;
  const std::string above = std::filesystem::path(root).parent_path().string();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/logs");
  write_file(above + "/outside.log", record("Uploa") + "\r\n" + record("Uploa") + "\r\n");
  write_file(root + "/outside.log", record("Downl") + "\r\n");
  write_file(root + "/header.ans", "");
  std::filesystem::remove(above + "/report.ans");
  ScratchDir dir;
  const std::string exe = dir / "quorvane";
  const struct {
    const char* log_slot;
    std::string cwd;
  } cases[] = {
      {"c:\\..\\outside.log", root},
      {"c:\\..\\..\\..\\..\\..\\..\\outside.log", dir.path()},
      {"c:\\logs\\..\\..\\..\\outside.log", root},
      {"C:\\..\\..\\OUTSIDE.LOG", root},  // found ignoring case, in the DOS root
      {"..\\..\\outside.log", root + "/logs"},   // relative: up to the root, no further
      {"c:..\\..\\..\\Outside.Log", root + "/logs"},
  };
  for (const auto& k : cases) {
    std::filesystem::remove(root + "/report.ans");
    std::filesystem::copy_file(QUORVANE_ROOTED_BINARY, exe, std::filesystem::copy_options::overwrite_existing);
    patch_slot(exe, slots::LogSlotOffset, k.log_slot);
    patch_slot(exe, slots::ReportSlotOffset, "c:\\..\\..\\report.ans");
    patch_slot(exe, slots::HeaderSlotOffset, "c:\\..\\header.ans");
    RunResult r = run(exe, {"0", "0"}, "", k.cwd);
    EXPECT_EQ(r.status, 0) << k.log_slot;
    EXPECT_EQ(r.out, summary_line(OneDownload)) << k.log_slot;
    EXPECT_TRUE(file_exists(root + "/report.ans")) << k.log_slot;
    EXPECT_FALSE(file_exists(above + "/report.ans")) << k.log_slot;
  }
  std::filesystem::remove_all(root);
  std::filesystem::remove(above + "/outside.log");
}

// The slots as built: at their offsets, NUL-padded, byte 40 NUL; the
// signature that marks a quorvane executable in the gap after the log slot.
// The offsets are written out: they are the contract with every quorvcfg.
TEST(PathSlots, DefaultsStandAtTheirOffsets) {
  const std::string exe = read_file(quorvane_binary());
  const struct {
    long offset;
    std::string bytes;
  } expected[] = {{8917, "c:\\zyb\\logs\\log"},
                  {8958, std::string("Quorvane path slots", 20)},
                  {9008, "c:\\zyb\\textfile\\quorvane.ans"},
                  {9073, "c:\\zyb\\textfile\\darodida.ans"}};
  for (const auto& e : expected) {
    const std::size_t width = e.offset == 8958 ? e.bytes.size() : slots::SlotWidth;
    ASSERT_GE(exe.size(), static_cast<std::size_t>(e.offset) + width);
    std::string padded = e.bytes + std::string(width - e.bytes.size(), '\0');
    EXPECT_EQ(exe.substr(e.offset, width), padded) << "at " << e.offset;
  }
}

// A log slot naming a device: one that gives data for ever (/dev/zero,
// /dev/urandom) is refused at once, with a message and status 1, and the
// report is left as it was; /dev/null, a FIFO fed by another process, a
// pseudo-terminal and a regular file are read to their end.
TEST_F(QuorvaneRun, EndlessDevicesAreRefusedAndOtherSourcesRead) {
  const std::string lines = record("Downl") + "\n" + record("Poste") + "\n";
  const struct {
    const char* source;
    std::string out;
    int status;
  } cases[] = {
      {"/dev/zero", "\r\nError Log is an endless device\r\n", 1},
      {"/dev/urandom", "\r\nError Log is an endless device\r\n", 1},
      {"/dev/null", summary_line(Counts{}), 0},
      {"fifo", summary_line(OneDownload + OnePost), 0},
      {"pty", summary_line(OneDownload + OnePost), 0},
      {"file", summary_line(OneDownload + OnePost), 0},
  };
  for (const auto& k : cases) {
    write_file(report, "yesterday's report");
    const std::string source = k.source;
    std::string slot = source;
    int master = -1;
    if (source == "fifo" || source == "file") {
      slot = log;
      std::filesystem::remove(log);
      if (source == "fifo") {
        ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
      } else {
        write_file(log, lines);
      }
    } else if (source == "pty") {
      // A terminal's lines, then its end of file (Ctrl+D at a line's start).
      master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      slot = ptsname(master);
    }
    configure(slot, report, header);
    RunOptions options;
    options.cwd = dir.path();
    Running running = start(exe, {"5", "3"}, options);
    if (source == "fifo") {
      const int fd = ::open(log.c_str(), O_WRONLY);  // waits for the program to open it
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
      ::close(fd);
    } else if (master >= 0) {
      const std::string typed = lines + "\x04";
      ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    RunResult r = finish(running);
    if (master >= 0) ::close(master);
    EXPECT_EQ(r.out, k.out) << k.source;
    EXPECT_EQ(r.status, k.status) << k.source;
    if (k.status != 0) {
      EXPECT_EQ(read_file(report), "yesterday's report") << k.source;
    }
  }
}

// A 40-character path fills its slot and is read whole; a short path over a
// longer one leaves no remains, since the reader stops at the first NUL.
// The paths are relative to the scratch directory, where quorvane runs, so
// that their length does not hang on the temporary directory's name.
TEST(PathSlots, PatchedSlotsAreReadAtRunTime) {
  ScratchDir dir;
  std::string exe = dir / "quorvane";
  const std::string long_log(slots::MaxPathLength, 'L');
  write_file(dir / long_log, record("Downl") + "\n");
  write_file(dir / "h.ans", "");
  make_configured_quorvane(exe, long_log, "r.ans", "h.ans");
  EXPECT_EQ(run(exe, {"0", "0"}, "", dir.path()).out, summary_line(OneDownload));

  write_file(dir / "a", record("Poste") + "\n");
  patch_slot(exe, slots::LogSlotOffset, "a");
  EXPECT_EQ(run(exe, {"0", "0"}, "", dir.path()).out, summary_line(OnePost));
}

}  // namespace
