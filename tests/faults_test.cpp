// SPDX-License-Identifier: GPL-2.0-or-later
// Faults and hostile inputs, end to end through the built quorvane and
// quorvcfg: logs that are not plain files or vanish while read, sizes far
// past the 80-byte line buffer, a report on a full disk,
// header pictures and executables that the kernel refuses, and closed
// standard streams. Each case checks the message, the exit status and that
// nothing is lost: the counts, the report's bytes, the executable's bytes.
//
// Permission cases use files that the kernel refuses even to root (a
// write-only sysctl under /proc/sys, a read-only attribute under /sys),
// since root opens any chmod-ed file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos_text.h"
#include "quorvane.h"
#include "log_text.h"
#include "quorvane_copy.h"
#include "quorvcfg_dialogue.h"
#include "slot_layout.h"
#include "traced_run.h"
#include "worked_example.h"

using namespace testing_support;
using worked_example::OneDownload, worked_example::OneUpload, worked_example::OnePost, worked_example::summary_line;

namespace {

const std::string quorvcfg = QUORVCFG_BINARY;

// The report for an empty header picture and the counts, with the wanted
// numbers quorvane was given.
std::string report_for(const Counts& n, long wanted_uploads, long wanted_posts) {
  return worked_example::expected_report("", n, wanted_uploads, wanted_posts);
}

// A file that open() refuses for the given access even to root, or "" when
// this kernel has none of the candidates.
std::string refused_file(int access) {
  const char* const candidates[] = {
      // write-only sysctls: reading is refused whoever asks
      "/proc/sys/vm/compact_memory", "/proc/sys/vm/drop_caches",
      // read-only sysfs attributes: writing is refused whoever asks
      "/sys/kernel/address_bits", "/sys/kernel/fscaps", "/sys/kernel/uevent_seqnum"};
  for (const char* path : candidates) {
    struct stat st;
    if (stat(path, &st) != 0) continue;
    int fd = open(path, access | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      continue;
    }
    if (errno == EACCES || errno == EPERM) return path;
  }
  return "";
}

// Opens the FIFO for writing once its reader has it open; -1 after 10 s.
int open_fifo_writer(const std::string& path) {
  for (int tries = 0; tries < 10000; ++tries) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "writing the FIFO: " << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

class Faults : public ::testing::Test, protected QuorvaneScratch {
 protected:
  Faults() { write_file(header, ""); }
};

// ---------------------------------------------------------------- the log

// A log the kernel lets quorvane open but not read, or that it refuses to
// open at all.
TEST_F(Faults, LogsThatCannotBeRead) {
  const std::string unreadable = refused_file(O_RDONLY);
  const struct {
    const char* what;
    std::string log_slot;
    int status;
    std::string out;
    bool report_written;
  } cases[] = {
      // Opens, and the first read fails (EIO at offset 0): the data ends
      // there, as at the end of a file, and the report is written.
      {"read error at once", "/proc/self/mem", 0, summary_line(Counts{}), true},
      {"refused to root as well", unreadable, 1, "\r\nError Opening file\r\n", false},
  };
  for (const auto& c : cases) {
    if (c.log_slot.empty()) {
      ADD_FAILURE() << c.what << ": no file on this kernel refuses reading; case not run";
      continue;
    }
    write_file(report, "yesterday's report");
    configure(c.log_slot, report, header);
    RunResult r = run_copy({"1", "1"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(read_file(report), c.report_written ? report_for(Counts{}, 1, 1) : "yesterday's report") << c.what;
  }
}

// A log or a header picture whose permissions refuse quorvane (mode 0). Run
// by root, quorvane runs as user nobody, whom they refuse as well; the copy
// and its files lie where that user can reach them.
TEST(PermissionFaults, FilesWhosePermissionsRefuseReading) {
  QuorvaneScratch s(Reach::AnyUser);
  if (!s.dir.reachable() && geteuid() == 0)
    GTEST_SKIP() << "no temporary directory here that user nobody can reach";
  const std::string one = record("Downl") + "\r\n";
  const struct {
    const char* what;
    std::string refused;
    std::string out, report;
  } cases[] = {
      {"the log", s.log, "\r\nError Opening file\r\n", "yesterday's report"},
      // The directory refuses nobody new files: the report is one to write in
      // place, and with no header picture nothing of it is written.
      {"the header picture", s.header, summary_line(OneDownload) + "\r\nError Opening Darodida.ans\r\n",
       "yesterday's report"},
  };
  for (const auto& c : cases) {
    write_file(s.log, one);
    write_file(s.header, "");
    write_file(s.report, "yesterday's report");
    ASSERT_EQ(chmod(s.report.c_str(), 0666), 0);
    ASSERT_EQ(chmod(c.refused.c_str(), 0), 0);
    s.configure(s.log, s.report, s.header);
    RunResult r = s.run_copy({"0", "0"}, {.drop_root = true});
    if (r.status == CannotDropRoot && geteuid() == 0)
      GTEST_SKIP() << "run as root, and this system does not let a child run as user nobody";
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(read_file(s.report), c.report) << c.what;
    ASSERT_EQ(chmod(c.refused.c_str(), 0644), 0);
  }
}

// A log that is a FIFO: its writer closes it at once, closes it in the middle
// of a line, or removes it from the directory while both ends are open.
// Everything written before the close is counted, and the run ends.
TEST_F(Faults, LogThatIsAFifo) {
  const std::string dl = record("Downl"), up = record("Uploa"), po = record("Poste");
  const struct {
    const char* what;
    std::string before, after;  // written before and after the FIFO is removed
    bool remove;
    Counts counted;
  } cases[] = {
      {"writer closes at once", "", "", false, Counts{}},
      {"writer closes mid-line", dl + "\r\n" + po, "", false, OneDownload + OnePost},
      {"writer closes within the event field", dl + "\r\n" + po.substr(0, 24), "", false, OneDownload},
      {"removed while open", dl + "\r\n" + up.substr(0, 10), up.substr(10) + "\r\n" + po + "\r\n", true,
       OneDownload + OneUpload + OnePost},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0) << c.what;
    configure(log, report, header);
    Running q = start(exe, {"0", "0"}, {.cwd = dir.path()});
    int fd = open_fifo_writer(log);
    ASSERT_GE(fd, 0) << c.what << ": quorvane never opened the FIFO";
    write_all(fd, c.before);
    if (c.remove) {
      ASSERT_EQ(unlink(log.c_str()), 0);
    }
    write_all(fd, c.after);
    close(fd);
    RunResult r = finish(q);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, summary_line(c.counted)) << c.what;
    std::filesystem::remove(log);
  }
}

// A log deleted, and another put in its place, while it is read: the open
// file is read to its end by the log tally. (In-process: the deletion must
// fall between two reads, which a run of the program cannot time.)
TEST_F(Faults, LogDeletedWhileOpen) {
  // An empty first line, taken before the deletion, fills the reader's
  // buffer once; the log is several of its buffers, so most reads come after
  // the deletion. Lines one character short of a record line count nothing.
  std::string bytes = "\n";
  for (int i = 0; i < 20000; ++i)
    bytes += record(i % 2 ? "Downl" : "Poste", 40) + "\r\n" + record("Downl", 32) + "\r\n";
  write_file(log, bytes);
  dos::DosTextReader fp;
  ASSERT_TRUE(fp.open(log.c_str()));
  ASSERT_EQ(fp.get(), '\n');
  ASSERT_EQ(unlink(log.c_str()), 0);
  write_file(log, record("Added") + "\r\n");
  EXPECT_EQ(tally(fp), 10000 * (OneDownload + OnePost));
}

// ------------------------------------------------------------ sizes

// One line of 100 MB, and then more lines: classified by its length and
// characters 22 to 26, and the lines after it are counted.
TEST_F(Faults, HundredMegabyteLine) {
  {
    std::ofstream f(log, std::ios::binary);
    const std::string start = record("Downl");
    f << start;
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) f << block;
    f << "\r\n" << record("Poste") << "\n" << record("Added", 200);  // the last line has no line feed
    ASSERT_TRUE(f.good());
  }
  configure(log, report, header);
  RunResult r = run_copy({"0", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary_line(OneDownload + OneUpload + OnePost));
  EXPECT_EQ(read_file(report), report_for(OneDownload + OneUpload + OnePost, 0, 0));
}

// A log whose first line is a hole of 2 GiB (what copytruncate leaves when
// the board writes on without O_APPEND), records after it: the cuts inside
// the hole merge, and the counts are those of the lines.
TEST_F(Faults, LogWhoseFirstLineIsAHoleOfGigabytes) {
  const int fd = ::open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const off_t hole = off_t{2} << 30;
  const std::string after = "\r\n" + record("Downl") + "\r\n" + record("Poste") + "\r\n";
  ASSERT_EQ(pwrite(fd, after.data(), after.size(), hole), static_cast<ssize_t>(after.size()));
  ::close(fd);
  configure(log, report, header);
  RunResult r = run_copy({"0", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, summary_line(OneDownload + OnePost));
}

// The processes that read a large log's parts end with the run however it
// is ended: this process takes them in when their parent goes (a child
// subreaper) and sees each killed, not ended after reading its part.
TEST_F(Faults, LogPartsEndWithTheRun) {
  // A sparse log of 32 GiB: a short line every 16 MiB, so that every cut
  // finds a line feed soon and each part takes long to read.
  const int fd = ::open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const off_t size = off_t{32} << 30, step = off_t{16} << 20;
  ASSERT_EQ(ftruncate(fd, size), 0);
  const std::string line = record("Downl") + "\r\n";
  for (off_t at = step; at < size; at += step) {
    ASSERT_EQ(pwrite(fd, line.data(), line.size(), at), static_cast<ssize_t>(line.size()));
  }
  ::close(fd);
  configure(log, report, header);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(exe.c_str(), exe.c_str(), "0", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the run has started its part processes (or ended: one processor).
    const std::string children = "/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children";
    bool started = false;
    for (int tries = 0; tries < 10000 && !started; ++tries) {
      started = !read_file(children).empty();
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run, sig);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    if (!started) {
      GTEST_SKIP() << "the run started no part processes (one processor?)";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
    int orphans = 0;
    for (pid_t part; (part = waitpid(-1, &status, 0)) > 0;) {
      ++orphans;
      // Killed with the run, or ended at once when the run had ended
      // before the part process asked to be (status 1), never after
      // reading its part (status 0).
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
          << "the run ended by " << strsignal(sig) << ": part process " << part << " read on after it";
    }
    EXPECT_GT(orphans, 0) << strsignal(sig);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ------------------------------------------------------------ the report

// The report on a full disk, small and large (the large one fails while its
// bars are still being written), and on files the kernel refuses; header
// pictures that cannot be opened or that fail at their first read.
TEST_F(Faults, ReportAndHeaderFaults) {
  const std::string unwritable = refused_file(O_WRONLY), unreadable = refused_file(O_RDONLY);
  std::string many;
  for (int i = 0; i < 50000; ++i) many += record("Downl") + "\r\n";
  const std::string one = record("Poste") + "\r\n";
  const struct {
    const char* what;
    std::string log_bytes, report_slot, header_slot;
    int status;
    std::string out;       // after the summary line
    std::string report;    // what the report file then holds, when it is a file of ours
  } cases[] = {
      {"full disk, 300 kB report", many, "/dev/full", header, 1, "\r\nError Writing file\r\n", ""},
      {"report refused to root as well", one, unwritable, header, 1, "\r\nError Opening file\r\n", ""},
      {"header refused to root as well", one, report, unreadable, 1, "\r\nError Opening Darodida.ans\r\n",
       "yesterday's report"},
      // Opens, then the first read fails: the copy ends, the rest is written.
      {"header read error at once", one, report, "/proc/self/mem", 0, "", report_for(OnePost, 0, 0)},
  };
  for (const auto& c : cases) {
    if (c.report_slot.empty() || c.header_slot.empty()) {
      ADD_FAILURE() << c.what << ": no file on this kernel refuses that access; case not run";
      continue;
    }
    write_file(log, c.log_bytes);
    write_file(report, "yesterday's report");
    configure(log, c.report_slot, c.header_slot);
    RunResult r = run_copy({"0", "0"});
    const std::string summary = summary_line(c.log_bytes == one ? OnePost : 50000 * OneDownload);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, summary + c.out) << c.what;
    if (c.report_slot == report) {
      EXPECT_EQ(read_file(report), c.report) << c.what;
    }
  }
}

// ------------------------------------------------------------ quorvcfg

const std::string Questions = crlf(quorvcfg_dialogue::Questions);

// `bytes` with its three slots holding `log`, `report` and `header`, as
// quorvcfg writes them.
std::string with_slots(std::string bytes, const std::string& log, const std::string& report,
                       const std::string& header) {
  for (auto [offset, path] : {std::pair{slots::LogSlotOffset, log}, {slots::ReportSlotOffset, report},
                              {slots::HeaderSlotOffset, header}})
    bytes.replace(offset, slots::SlotWidth, path + std::string(slots::SlotWidth - path.size(), '\0'));
  return bytes;
}

// The paths in the slots of `bytes`, to show in a failure.
std::string slot_paths(const std::string& bytes) {
  if (bytes.size() < static_cast<std::size_t>(slots::SlotsEnd)) return "no room for the slots";
  std::string shown;
  for (long offset : slots::SlotOffsets) shown += "[" + std::string(bytes.c_str() + offset) + "] ";
  return shown;
}

// QUORVANE.EXE read-only: a link of that name to a file the kernel refuses
// to open for writing, root included. One error line, status 1.
TEST(QuorvcfgFaults, ExecutableRefusedToRootAsWell) {
  const std::string refused = refused_file(O_RDWR);
  if (refused.empty()) FAIL() << "no file on this kernel refuses writing; case not run";
  ScratchDir dir;
  ASSERT_EQ(symlink(refused.c_str(), (dir / "QUORVANE.EXE").c_str()), 0);
  RunResult r = run(quorvcfg, {}, "a b c\n", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Questions + crlf(quorvcfg_dialogue::CantOpen));
}

// Standard input closed before quorvcfg starts (not even an empty pipe):
// the questions are asked, the input has ended, nothing is written.
// Standard output closed while the answers come in: the slots are written
// and nothing else of the executable changes, though the descriptor of
// standard output is free for the executable to take.
TEST(QuorvcfgFaults, ClosedStandardStreams) {
  const std::string original = read_file(quorvane_binary());
  {
    ScratchDir dir;
    write_file(dir / "quorvane", original);
    RunResult r = run(quorvcfg, {}, {.cwd = dir.path(), .in = Stream::Closed});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Questions + crlf(quorvcfg_dialogue::InputEnded));
    EXPECT_TRUE(read_file(dir / "quorvane") == original) << "the executable changed";
  }
  ScratchDir dir;
  write_file(dir / "quorvane", original);
  RunResult r = run(quorvcfg, {}, {.input = "l.log h.ans r.ans\n", .cwd = dir.path(), .out = Stream::Closed});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(dir / "quorvane") == with_slots(original, "l.log", "r.ans", "h.ans"))
      << "more than the three slots changed";
}

// quorvcfg killed at its write to the executable, as the write starts or
// once it has returned: the file holds the three old paths or the three new
// ones, never a new log path with the old report and header.
TEST(QuorvcfgFaults, KilledWhileWritingTheSlots) {
  const std::string original = read_file(quorvane_binary());
  const std::string configured = with_slots(original, "l.log", "r.ans", "h.ans");
  const struct {
    const char* what;
    KillAt when;
    const std::string& after;
  } cases[] = {
      {"as the write starts", KillAt::WriteStarts, original},
      {"once the write has returned", KillAt::WriteReturns, configured},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "quorvane", original);
    bool wrote = false;
    RunResult r = run_killed_at_write(quorvcfg, {}, {.input = "l.log h.ans r.ans\n", .cwd = dir.path()},
                                      dir / "quorvane", c.when, wrote);
    ASSERT_TRUE(wrote) << c.what << ": quorvcfg never wrote the executable";
    EXPECT_EQ(r.status, 128 + SIGKILL) << c.what;
    const std::string now = read_file(dir / "quorvane");
    EXPECT_TRUE(now == c.after) << c.what << ": " << slot_paths(now);
  }
}

// Programs that are not quorvane, though long enough for the slots and with
// zero bytes where the slots end (all a check of length and zeros can see):
// copies of programs from /usr/bin under both names quorvcfg looks for.
// They are refused and left as they were; the built quorvane is taken.
TEST(QuorvcfgFaults, OtherProgramsAreNotPatched) {
  std::vector<std::string> programs;
  std::vector<std::filesystem::path> all;
  for (const auto& e : std::filesystem::directory_iterator("/usr/bin"))
    if (e.is_regular_file() && !e.is_symlink()) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  for (const auto& path : all) {
    std::ifstream f(path, std::ios::binary);
    bool zeros = true;
    for (long offset : slots::SlotOffsets) {
      f.seekg(offset + static_cast<long>(slots::MaxPathLength));
      zeros = f.get() == 0 && zeros;
    }
    if (zeros && f) programs.push_back(path.string());
    if (programs.size() == 3) break;
  }
  ASSERT_FALSE(programs.empty()) << "no program in /usr/bin has zero bytes where the slots end";
  programs.push_back(quorvane_binary());
  for (const auto& program : programs) {
    const bool is_quorvane = program == quorvane_binary();
    const std::string original = read_file(program);
    for (const char* name : {"QUORVANE.EXE", "quorvane"}) {
      ScratchDir dir;
      write_file(dir / name, original);
      RunResult r = run(quorvcfg, {}, "l.log h.ans r.ans\n", dir.path());
      EXPECT_EQ(r.status, is_quorvane ? 0 : 1) << program << " as " << name;
      EXPECT_EQ(r.out, Questions + crlf(is_quorvane ? quorvcfg_dialogue::Closing : quorvcfg_dialogue::NotQuorvane))
          << program << " as " << name;
      EXPECT_TRUE(read_file(dir / name) == (is_quorvane ? with_slots(original, "l.log", "r.ans", "h.ans") : original))
          << program << " as " << name << ": " << slot_paths(read_file(dir / name));
    }
  }
}

// quorvane running while quorvcfg patches it (its log a FIFO that the test
// holds open without writing, so it waits in the read): the kernel refuses
// to open a running program for writing, quorvcfg says so and changes
// nothing; once quorvane has ended, the same answers are saved. The running
// file is found as quorvane and, through a hard link, as QUORVANE.EXE.
TEST(QuorvcfgFaults, RunningQuorvaneIsNotPatched) {
  for (const char* name : {"quorvane", "QUORVANE.EXE"}) {
    QuorvaneScratch s;
    write_file(s.header, "");
    ASSERT_EQ(mkfifo(s.log.c_str(), 0600), 0);
    s.configure("activity.log", "report.ans", "header.ans");  // relative to the run's directory
    if (std::string(name) != "quorvane") {
      ASSERT_EQ(link(s.exe.c_str(), (s.dir / name).c_str()), 0);
    }
    const std::string before = read_file(s.exe);
    Running q = start(s.exe, {"0", "0"}, {.cwd = s.dir.path()});
    int writer = open_fifo_writer(s.log);
    ASSERT_GE(writer, 0) << "quorvane never opened its log";
    int probe = open(s.exe.c_str(), O_RDWR | O_CLOEXEC);
    if (probe >= 0) {
      close(probe);
      close(writer);
      finish(q);
      GTEST_SKIP() << "this kernel lets a running program's file be opened for writing";
    }
    RunResult r = run(quorvcfg, {}, "l.log h.ans r.ans\n", s.dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, Questions + crlf(quorvcfg_dialogue::Running)) << name;
    EXPECT_TRUE(read_file(s.exe) == before) << name << ": the running executable changed";
    close(writer);
    RunResult ended = finish(q);
    EXPECT_EQ(ended.status, 0) << name;
    EXPECT_EQ(ended.out, summary_line(Counts{})) << name;
    r = run(quorvcfg, {}, "l.log h.ans r.ans\n", s.dir.path());
    EXPECT_EQ(r.status, 0) << name << ": " << r.out;
    EXPECT_TRUE(read_file(s.exe) == with_slots(before, "l.log", "r.ans", "h.ans")) << name;
  }
}

// Standard output a pipe whose reader is gone (`quorvane 5 3 | head -c0`, a
// log collector that went away): the failed console writes do not end the
// run; quorvane still writes its report and quorvcfg still saves the paths.
TEST(BrokenConsole, RunsGoOnWhenStandardOutputIsABrokenPipe) {
  const struct {
    const char* what;
    Stream err;
  } cases[] = {{"standard error a pipe", Stream::Pipe}, {"standard error broken too", Stream::Broken}};
  for (const auto& k : cases) {
    QuorvaneScratch q;
    write_file(q.log, record("Uploa") + "\r\n");
    write_file(q.header, "");
    write_file(q.report, "yesterday's report");
    q.configure(q.log, q.report, q.header);
    RunResult r = q.run_copy({"5", "3"}, {.out = Stream::Broken, .err = k.err});
    EXPECT_EQ(r.status, 0) << "quorvane, " << k.what;
    EXPECT_EQ(read_file(q.report), report_for(OneUpload, 3, 5)) << "quorvane, " << k.what;

    write_file(q.exe, read_file(quorvane_binary()));
    RunResult c = run(quorvcfg, {}, {.input = "l.log h.ans r.ans\n", .cwd = q.dir.path(), .out = Stream::Broken,
                                     .err = k.err});
    EXPECT_EQ(c.status, 0) << "quorvcfg, " << k.what;
    const std::string patched = read_file(q.exe);
    EXPECT_EQ(patched.substr(slots::LogSlotOffset, 6), std::string("l.log\0", 6)) << "quorvcfg, " << k.what;
    EXPECT_EQ(patched.substr(slots::ReportSlotOffset, 6), std::string("r.ans\0", 6)) << "quorvcfg, " << k.what;
    EXPECT_EQ(patched.substr(slots::HeaderSlotOffset, 6), std::string("h.ans\0", 6)) << "quorvcfg, " << k.what;
  }
}

// quorvane with standard output closed: the report is written all the same,
// and no console text lands in the log or the report, whichever takes the
// free descriptor.
TEST_F(Faults, QuorvaneWithStandardOutputClosed) {
  const std::string bytes = record("Downl") + "\r\n";
  write_file(log, bytes);
  configure(log, report, header);
  RunResult r = run_copy({"0", "0"}, {.in = Stream::Closed, .out = Stream::Closed});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(log), bytes);
  EXPECT_EQ(read_file(report), report_for(OneDownload, 0, 0));
}

}  // namespace
