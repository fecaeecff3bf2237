// SPDX-License-Identifier: GPL-2.0-or-later
// quorvcfg run end to end: the built program in a scratch directory that
// holds a copy of the built quorvane.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "log_text.h"
#include "quorvane_copy.h"
#include "quorvcfg_dialogue.h"
#include "slot_layout.h"
#include "worked_example.h"

using namespace testing_support;
using namespace quorvcfg_dialogue;
using namespace std::string_literals;
using worked_example::OneDownload, worked_example::OneUpload, worked_example::OnePost, worked_example::summary_line;

namespace {

// Feeds answers to quorvcfg on standard input in a scratch directory and checks its exit status,
// its transcript and the bytes of the quorvane copy found there. The expected bytes are built from
// the unpatched executable with the three slots replaced, so a stray change anywhere else fails as
// well. Answers are typed in the order log, header, report, but slot_changes_only takes log,
// report, header; a new case must keep the two orders apart. The last two tests also run the
// patched quorvane, to show that the stored paths are the ones it opens.
const std::string quorvcfg = QUORVCFG_BINARY;

// Pads the path with zero bytes to the full slot, so "a" becomes one letter and SlotWidth - 1
// zeros. The path must not be longer than SlotWidth: the unsigned subtraction would wrap round to
// a huge count.
std::string slot_image(const std::string& path) { return path + std::string(slots::SlotWidth - path.size(), '\0'); }

// Empty when `after` is `before` with exactly the three slots holding
// `log`, `report` and `header`; else where they differ.
std::string slot_changes_only(const std::string& before, const std::string& after, const std::string& log,
                              const std::string& report, const std::string& header) {
  std::string expected = before;
  // Each replacement is exactly as long as what it replaces, so the size stays the same and the
  // later offsets still point at their slots.
  expected.replace(slots::LogSlotOffset, slots::SlotWidth, slot_image(log));
  expected.replace(slots::ReportSlotOffset, slots::SlotWidth, slot_image(report));
  expected.replace(slots::HeaderSlotOffset, slots::SlotWidth, slot_image(header));
  // Checked before the loop, which indexes both strings up to after.size().
  if (after.size() != expected.size())
    return "length " + std::to_string(after.size()) + ", was " + std::to_string(before.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != expected[i]) return "byte " + std::to_string(i) + " differs";
  return "";
}

// The bare names directly inside the directory, subdirectories included but not entered. A set,
// because directory iteration has no fixed order and the tests compare listings with ==.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Gives each test its own directory with one unpatched copy named quorvane, and keeps that copy's
// bytes as the baseline for later comparisons.
class Quorvcfg : public ::testing::Test {
 protected:
  Quorvcfg() {
    std::filesystem::copy_file(quorvane_binary(), exe);
    original = read_file(exe);
  }
  // The executable is never named to quorvcfg; it is found through the working directory, which is
  // why the scratch directory is passed as such.
  RunResult configure(const std::string& input, const std::vector<std::string>& args = {}) {
    return run(quorvcfg, args, input, dir.path());
  }
  // Must stay declared before exe, whose initializer uses it: members are initialized in the order
  // of declaration.
  ScratchDir dir;
  std::string exe = dir / "quorvane";
  std::string original;
};

TEST_F(Quorvcfg, FullTranscriptAndSlots) {
  // 3 characters and 37 make 40, the longest path taken; TooLongAnswerIsAskedAgain uses 41.
  const std::string forty = "c:\\" + std::string(37, 'p');
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    std::string log, header, report;
  } cases[] = {
      {"one line of three words", "c:\\bbs\\log c:\\bbs\\top.ans c:\\bbs\\stats.ans\n", {},
       "c:\\bbs\\log", "c:\\bbs\\top.ans", "c:\\bbs\\stats.ans"},
      {"separate lines after empty lines", "\r\n\r\n  \t\r\nLOG\r\n\r\nHead.Ans\r\n\n\n Rep.ans \r\n", {},
       "LOG", "Head.Ans", "Rep.ans"},
      {"a fourth word is never read", "a b c d\n", {}, "a", "b", "c"},
      {"arguments change nothing", "a b c\n", {"-h", "QUORVANE.EXE"}, "a", "b", "c"},
      {"one character and 40 characters", "x " + forty + " \xe9\xB3\n", {}, "x", forty, "\xe9\xB3"},
      {"the last answer ends the input", "a b c", {}, "a", "b", "c"},
  };
  for (const auto& c : cases) {
    // Starts each case from an unpatched copy. The constructor has already put a file there, and
    // copy_file reports an error for an existing target unless told to overwrite.
    std::filesystem::copy_file(quorvane_binary(), exe, std::filesystem::copy_options::overwrite_existing);
    RunResult r = configure(c.input, c.args);
    EXPECT_EQ(r.status, 0) << c.what;
    // The same transcript for every case: empty lines, extra words and arguments bring no further
    // question or message.
    EXPECT_EQ(r.out, crlf(Questions + Closing)) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    // The slots go in the order of their offsets: log, report, header.
    EXPECT_EQ(slot_changes_only(original, read_file(exe), c.log, c.report, c.header), "") << c.what;
  }
}

TEST_F(Quorvcfg, TooLongAnswerIsAskedAgain) {
  const std::string long_path = "c:\\" + std::string(38, 'x');  // 41 characters
  // The 41 x's and the 300 y's are each refused once as a whole, giving two TooLong messages. The
  // word "log" after the y's then answers the third AskLog, so the rest of a line survives a
  // refused word.
  RunResult r = configure(long_path + "\n" + std::string(300, 'y') + " log\nhead rep\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf(Banner + AskLog + TooLong + AskLog + TooLong + AskLog + AskHeader + AskReport + Closing));
  EXPECT_EQ(slot_changes_only(original, read_file(exe), "log", "rep", "head"), "");
}

TEST_F(Quorvcfg, InputEndingEarlyChangesNothing) {
  // In the Ctrl-Z case the literal is split after \x1a because c is a hex digit and would
  // otherwise be read as part of the escape.
  const struct {
    const char* what;
    std::string input;
    std::string out;
  } cases[] = {
      {"no input", "", Questions},
      {"only white space", "\r\n \t\r\n", Questions},
      {"one answer", "a\n", Questions},
      {"two answers", "a b\n", Questions},
      {"Ctrl-Z before the third", "a b\x1a" "c\n", Questions},
      {"too long, then the end", "a b " + std::string(41, 'x'), Questions + TooLong + AskReport},
  };
  // The cases share one copy without restoring it, since none of them may change it.
  for (const auto& c : cases) {
    RunResult r = configure(c.input);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, crlf(c.out + InputEnded)) << c.what;
    EXPECT_TRUE(read_file(exe) == original) << c.what << ": the executable changed";
  }
  // The executable is not even looked for: without one the message is the same.
  std::filesystem::remove(exe);
  RunResult r = configure("a b");
  EXPECT_EQ(r.out, crlf(Questions + InputEnded));
  // The failed run must not have created an executable of its own either.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(QuorvcfgWithoutExecutable, CannotOpenAndCreatesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> directories, files;
  } cases[] = {
      {"an empty directory", {}, {}},
      {"other names only", {}, {"QUORVANE.COM", "quorvane.exe.bak", "QUORVCFG.EXE", "quorvan"}},
      {"a directory of that name", {"QUORVANE.EXE"}, {}},
      {"a directory named quorvane", {"quorvane"}, {}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& d : c.directories) ASSERT_EQ(mkdir((dir / d).c_str(), 0700), 0);
    // Long enough to hold all the slots, so a file patched by mistake would show up in the
    // comparison with zeros below.
    for (const auto& f : c.files) write_file(dir / f, std::string(slots::SlotsEnd, '\0'));
    const auto before = entries(dir.path());
    RunResult r = run(quorvcfg, {}, "a b c\n", dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, crlf(Questions + CantOpen)) << c.what;
    EXPECT_EQ(entries(dir.path()), before) << c.what;
    for (const auto& f : c.files) EXPECT_TRUE(read_file(dir / f) == std::string(slots::SlotsEnd, '\0')) << f << " changed";
  }
}

// Run by root, quorvcfg runs as user nobody, whom the mode refuses as well:
// a copy of quorvcfg beside the executable, where that user can reach both.
TEST(QuorvcfgAsAnotherUser, ReadOnlyExecutableCannotBeOpened) {
  ScratchDir dir(Reach::AnyUser);
  // Reach matters only to root, whose child runs as another user; anyone else runs the program as
  // themselves.
  if (!dir.reachable() && geteuid() == 0)
    GTEST_SKIP() << "no temporary directory here that user nobody can reach";
  const std::string exe = dir / "quorvane", program = dir / "quorvcfg";
  std::filesystem::copy_file(quorvane_binary(), exe);
  std::filesystem::copy_file(quorvcfg, program);
  // Readable by everyone and writable by no one, so only opening for writing can fail. Root would
  // pass over these mode bits, hence drop_root below.
  ASSERT_EQ(chmod(exe.c_str(), 0444), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  RunResult r = run(program, {}, {.input = "a b c\n", .cwd = dir.path(), .drop_root = true});
  // Taken as a reason to skip only under root; for any other user this status goes on to fail the
  // check for 1.
  if (r.status == CannotDropRoot && geteuid() == 0)
    GTEST_SKIP() << "run as root, and this system does not let a child run as user nobody";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf(Questions + CantOpen));
  EXPECT_TRUE(read_file(exe) == read_file(quorvane_binary())) << "the executable changed";
}

TEST_F(Quorvcfg, RefusesFilesWithoutPathSlots) {
  std::string header_byte_40 = original;
  // The byte just after a path of the greatest length, which has to be zero for the slot to be
  // accepted.
  header_byte_40[slots::HeaderSlotOffset + slots::MaxPathLength] = 'x';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a short text file", "@echo off\r\nquorvane 5 3\r\n"},
      {"one byte short of the last slot's end", original.substr(0, slots::SlotsEnd - 1)},
      {"a header slot without its final zero", header_byte_40},
      {"room for the slots and zeros where they end, no signature", std::string(20000, '\0')},
  };
  for (const auto& c : cases) {
    write_file(exe, c.bytes);
    RunResult r = configure("a b c\n");
    EXPECT_EQ(r.status, 1) << c.what;
    // The questions all come first: the file is judged only after the third answer.
    EXPECT_EQ(r.out, crlf(Questions + NotQuorvane)) << c.what;
    EXPECT_TRUE(read_file(exe) == c.bytes) << c.what << ": the file changed";
  }
}

// QUORVANE.EXE in any letter case comes first, then QUORVANE in any case.
TEST(QuorvcfgNaming, FindsThisHostsQuorvaneExe) {
  const struct {
    std::vector<std::string> present;
    std::string patched;
  } cases[] = {
      {{"quorvane"}, "quorvane"},
      {{"QUORVANE"}, "QUORVANE"},
      {{"QUORVANE.EXE"}, "QUORVANE.EXE"},
      {{"Quorvane.Exe"}, "Quorvane.Exe"},
      {{"quorvane", "QUORVANE.EXE"}, "QUORVANE.EXE"},
      {{"quorvane.exe", "Quorvane"}, "quorvane.exe"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& name : c.present) std::filesystem::copy_file(quorvane_binary(), dir / name);
    // All copies start out equal to the built file, so one baseline serves for the patched one and
    // the bystanders.
    const std::string original = read_file(quorvane_binary());
    RunResult r = run(quorvcfg, {}, "a b c\n", dir.path());
    EXPECT_EQ(r.status, 0) << c.patched;
    for (const auto& name : c.present) {
      const std::string now = read_file(dir / name);
      // The answers a, b, c are log, header, report, hence "a", "c", "b" here. A copy that was
      // passed over must equal the built file.
      const std::string problem = name == c.patched ? slot_changes_only(original, now, "a", "c", "b")
                                  : now == original ? ""
                                                    : "changed, though not the one patched";
      EXPECT_EQ(problem, "") << name;
    }
  }
}

TEST_F(Quorvcfg, PatchedQuorvaneReadsTheConfiguredPaths) {
  // DOS-style answers, stored as typed; quorvane maps them when it opens
  // them, relative to its current directory.
  ASSERT_EQ(mkdir((dir / "LOGS").c_str(), 0700), 0);
  // The name on disk differs in case from the answer C:LOGS\ACT.LOG, so quorvane must drop the
  // drive, turn the backslash and ignore case to find it. One download, one upload and two posts
  // are what `read` adds up below.
  write_file(dir / "LOGS/Act.Log", record("Downl") + "\r\n" + record("Uploa") + "\r\n" + record("Poste") + "\r\n" + record("Poste") + "\r\n");
  const std::string header = "\x1b[2J\xDB\xB3 HEADER\r\n";
  write_file(dir / "top.ans", header);
  RunResult r = configure("C:LOGS\\ACT.LOG C:TOP.ANS C:STATS.ANS\n");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(slot_changes_only(original, read_file(exe), "C:LOGS\\ACT.LOG", "C:STATS.ANS", "C:TOP.ANS"), "");

  RunResult q = run(exe, {"5", "3"}, "", dir.path());
  const Counts read = OneDownload + OneUpload + 2 * OnePost;  // the log's
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out, summary_line(read));
  // The report is the configured file and opens with the configured header
  // picture; no other file appears.
  const std::set<std::string> expected = {"quorvane", "LOGS", "top.ans", "STATS.ANS"};
  EXPECT_EQ(entries(dir.path()), expected);
  ASSERT_TRUE(file_exists(dir / "STATS.ANS"));
  // The arguments 5 and 3 are given here as 3, 5: expected_report takes them in the opposite order
  // to the command line.
  EXPECT_EQ(read_file(dir / "STATS.ANS"), worked_example::expected_report(header, read, 3, 5));
}

TEST_F(Quorvcfg, SecondRunLeavesNoRemainsOfTheFirst) {
  // A 40-character log path, stored and read whole; then a short one. The
  // paths are relative to the scratch directory, where quorvane runs, so
  // that their length does not hang on the temporary directory's name.
  std::string long_log(slots::MaxPathLength, 'L');
  write_file(dir / long_log, record("Downl") + "\r\n");
  write_file(dir / "s", record("Poste") + "\r\n" + record("Poste") + "\r\n");
  // The three names differ only in their 40th character, so a slot that lost its last byte would
  // name none of these files.
  std::string long_header = long_log, long_report = long_log;
  long_header.back() = 'H';
  long_report.back() = 'R';
  // Empty, but it has to exist: quorvane reports an error when it cannot open its header picture,
  // and the output would then be more than the summary.
  write_file(dir / long_header, "");
  write_file(dir / "h", "");

  ASSERT_EQ(configure(long_log + " " + long_header + " " + long_report + "\n").status, 0);
  EXPECT_EQ(slot_changes_only(original, read_file(exe), long_log, long_report, long_header), "");
  // The two logs hold different records, so the summary shows which one was read: one download
  // now, two posts after the second configuration.
  EXPECT_EQ(run(exe, {"0", "0"}, "", dir.path()).out, summary_line(OneDownload));

  ASSERT_EQ(configure("s h r\n").status, 0);
  // Compared with the unpatched bytes, not with the first result: after "s" the rest of the slot
  // must be zeros, and any L left over is reported as a differing byte.
  EXPECT_EQ(slot_changes_only(original, read_file(exe), "s", "r", "h"), "");
  EXPECT_EQ(run(exe, {"0", "0"}, "", dir.path()).out, summary_line(2 * OnePost));
}

}  // namespace
