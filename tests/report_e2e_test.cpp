// SPDX-License-Identifier: GPL-2.0-or-later
// The report written by a run of quorvane: a copy of the built executable,
// its slots pointed at files in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "quorvane_copy.h"
#include "report.h"
#include "worked_example.h"

using namespace testing_support;

namespace {

// A file size limit of 10 MiB (the shell counts 512-byte blocks) for runs
// whose header never ends: a quorvane that copied it without bound would end
// at the limit, failing its test, instead of filling the disk.
const std::string Bounded = "ulimit -f 20480; ";

class ReportRun : public ::testing::Test, protected QuorvaneScratch {
 protected:
  ReportRun() {
    write_file(log, worked_example::Log);
    write_file(header, worked_example::Header);
  }
  // Points the copy at the log, `report_slot` and `header_slot`, and runs it
  // with the worked example's wanted numbers.
  RunResult run_with(const std::string& report_slot, const std::string& header_slot) {
    configure(log, report_slot, header_slot);
    return run(exe, {worked_example::WantedPosts, worked_example::WantedUploads}, "", dir.path());
  }
  // The temporary reports in the scratch directory and below it, each name
  // followed by a blank; "" when there is none.
  std::string temporary_files() const {
    std::string names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".quorvane.ans.", 0) == 0) names += name + " ";
    }
    return names;
  }
};

// A file that cannot be opened or written: quorvane's own message on
// standard output, as ever, and on standard error one line naming the file
// as its slot holds it and the system's reason; nothing there when the run
// succeeds.
TEST_F(ReportRun, FailuresNameTheFileAndTheReasonOnStandardError) {
  ASSERT_EQ(mkdir((dir / "logs").c_str(), 0700), 0);
  const std::string opening = "\r\nError Opening file\r\n";
  const struct {
    const char* what;
    std::string log_slot, report_slot, header_slot;
    std::string out, err;
  } cases[] = {
      {"no log", "gone.log", report, header, opening, "quorvane: gone.log: No such file or directory\n"},
      {"the log a directory", "logs", report, header, opening, "quorvane: logs: Is a directory\n"},
      {"the report's directory missing", log, "new\\report.ans", header, worked_example::Summary + opening,
       "quorvane: new\\report.ans: No such file or directory\n"},
      {"the report a directory", log, "logs", header, worked_example::Summary + opening,
       "quorvane: logs: Is a directory\n"},
      {"no header picture, a DOS path", log, report, "c:\\zyb\\art\\header.ans",
       worked_example::Summary + "\r\nError Opening Darodida.ans\r\n",
       "quorvane: c:\\zyb\\art\\header.ans: No such file or directory\n"},
      {"a full disk", log, "/dev/full", header, worked_example::Summary + "\r\nError Writing file\r\n",
       "quorvane: /dev/full: No space left on device\n"},
      {"nothing wrong", log, report, header, worked_example::Summary, ""},
  };
  for (const auto& k : cases) {
    configure(k.log_slot, k.report_slot, k.header_slot);
    RunResult r = run(exe, {worked_example::WantedPosts, worked_example::WantedUploads}, "", dir.path());
    EXPECT_EQ(r.status, k.err.empty() ? 0 : 1) << k.what;
    EXPECT_EQ(r.out, k.out) << k.what;
    EXPECT_EQ(r.err, k.err) << k.what;
  }
}

TEST_F(ReportRun, WorkedExampleByteForByte) {
  RunResult r = run_with(report, header);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, worked_example::Summary);  // nothing more on the console
  const std::string got = read_file(report);
  EXPECT_EQ(got, worked_example::Report);
}

TEST_F(ReportRun, AnExistingReportIsRewritten) {
  write_file(report, std::string(5000, 'x'));
  EXPECT_EQ(run_with(report, header).status, 0);
  EXPECT_EQ(read_file(report), worked_example::Report);
}

TEST_F(ReportRun, FailuresGiveOneLineAndStatusOne) {
  const std::string missing_dir = dir / "no/r.ans";
  const struct {
    const char* what;
    std::string report_slot, header_slot;
    const char* message;
  } cases[] = {
      {"missing header picture", report, dir / "missing.ans", "\r\nError Opening Darodida.ans\r\n"},
      {"header picture is a directory", report, dir.path(), "\r\nError Opening Darodida.ans\r\n"},
      {"missing report directory", missing_dir, header, "\r\nError Opening file\r\n"},
      // The report is tried first and the header picture is then not opened.
      {"missing report directory and header", missing_dir, dir / "missing.ans", "\r\nError Opening file\r\n"},
      {"report is a directory", dir.path(), header, "\r\nError Opening file\r\n"},
      {"full disk", "/dev/full", header, "\r\nError Writing file\r\n"},
  };
  for (const auto& k : cases) {
    write_file(report, "yesterday's report");
    RunResult r = run_with(k.report_slot, k.header_slot);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.out, worked_example::Summary + k.message) << k.what;  // the summary comes first
  }
  EXPECT_FALSE(file_exists(dir / "no"));
  EXPECT_EQ(read_file(header), worked_example::Header);  // never touched
}

// The report slot naming the header picture or the activity log, however
// spelled: refused before anything is written, both files as they were.
TEST_F(ReportRun, ReportNamingTheHeaderOrTheLogIsRefused) {
  ASSERT_EQ(link(header.c_str(), (dir / "linked.ans").c_str()), 0);
  ASSERT_EQ(link(log.c_str(), (dir / "linked.log").c_str()), 0);
  ASSERT_EQ(symlink("activity.log", (dir / "soft.log").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::string header_message = "\r\nError Report and Header are one file\r\n";
  const std::string log_message = "\r\nError Report and Log are one file\r\n";
  const struct {
    const char* what;
    std::string report_slot, header_slot;
    const std::string& message;
  } cases[] = {
      {"one path", header, header, header_message},
      {"DOS spelling, other case", "c:HEADER.ANS", header, header_message},  // relative to the run's directory
      {"through ..", "sub/../header.ans", "c:header.ans", header_message},
      {"a hard link", dir / "linked.ans", header, header_message},
      {"the log's own path", log, header, log_message},
      {"the log in DOS spelling, other case", "c:ACTIVITY.LOG", header, log_message},
      {"the log through ..", "c:sub\\..\\activity.log", header, log_message},
      {"a symbolic link to the log", "soft.log", header, log_message},
      {"a hard link to the log", "linked.log", header, log_message},
  };
  for (const auto& k : cases) {
    RunResult r = run_with(k.report_slot, k.header_slot);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_EQ(r.out, worked_example::Summary + k.message) << k.what;
    EXPECT_EQ(read_file(header), worked_example::Header) << k.what;
    EXPECT_EQ(read_file(log), worked_example::Log) << k.what;
    EXPECT_EQ(temporary_files(), "") << k.what;
  }
  EXPECT_FALSE(file_exists(report));
}

// A run that fails before the new report is whole leaves yesterday's report
// exactly as it was and no temporary file behind: a header picture that
// cannot be read or never ends, a full file system (a file size limit, with
// SIGXFSZ ignored or at its default: the write fails either way).
TEST_F(ReportRun, FailedRunsKeepTheOldReportWhole) {
  const std::string big = dir / "big.ans";  // a header that takes the report past the file size limit
  write_file(big, std::string(200000, 'b'));
  const std::string too_large = dir / "large.ans";
  write_file(too_large, std::string(HeaderLimit, 'x') + "\r\n");  // one byte past the bound, its CR dropped
  const std::string run_it = std::string("exec ./quorvane ") + worked_example::WantedPosts + " " +
                             worked_example::WantedUploads;
  const struct {
    const char* what;
    std::string header_slot, shell;
    int status;
    std::string message;
  } cases[] = {
      {"missing header picture", "missing.ans", run_it, 1, "\r\nError Opening Darodida.ans\r\n"},
      {"header picture is a directory", "sub", run_it, 1, "\r\nError Opening Darodida.ans\r\n"},
      {"header picture without an end", "/dev/zero", Bounded + run_it, 1, "\r\nError Header picture too large\r\n"},
      {"header picture past the bound", "large.ans", run_it, 1, "\r\nError Header picture too large\r\n"},
      {"file size limit, write refused", "big.ans", "trap '' XFSZ; ulimit -f 64; " + run_it, 1,
       "\r\nError Writing file\r\n"},
      {"file size limit, SIGXFSZ at its default", "big.ans", "exec prlimit --fsize=65536 ./quorvane " +
       std::string(worked_example::WantedPosts) + " " + worked_example::WantedUploads, 1,
       "\r\nError Writing file\r\n"},
  };
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  for (const auto& k : cases) {
    const std::string yesterday = "yesterday's report, whole\r\n";
    write_file(report, yesterday);
    configure(log, "report.ans", k.header_slot);
    RunResult r = run_shell(k.shell, {.cwd = dir.path()});
    EXPECT_EQ(r.status, k.status) << k.what;
    EXPECT_EQ(r.out, worked_example::Summary + k.message) << k.what;
    EXPECT_TRUE(read_file(report) == yesterday) << k.what << ": the report changed";
    EXPECT_EQ(temporary_files(), "") << k.what;
  }
}

// A header picture of exactly the bound is copied whole.
TEST_F(ReportRun, HeaderPictureOfTheBoundIsCopied) {
  const std::string picture(HeaderLimit - 2, 'p');
  write_file(header, picture + "\r\n");  // its CR is not data
  RunResult r = run_with(report, header);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, worked_example::Summary);
  EXPECT_TRUE(read_file(report) == worked_example::expected_report(picture + "\n", worked_example::LogCounts, 1, 5));
}

// A header FIFO whose writer never stops: refused once the bound is passed.
// (Under Bounded, as the /dev/zero case is.)
TEST_F(ReportRun, EndlessHeaderFifoIsRefused) {
  const std::string fifo = dir / "endless.ans";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(report, "yesterday's report");
  configure(log, report, fifo);
  Running running = start("/bin/sh", {"-c", Bounded + "exec ./quorvane 0 0"}, {.cwd = dir.path()});
  // Writes until quorvane closes its end (EPIPE; the test ignores SIGPIPE).
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string block(65536, '#');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  });
  RunResult r = finish(running);
  writer.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, worked_example::Summary + "\r\nError Header picture too large\r\n");
  EXPECT_TRUE(read_file(report) == "yesterday's report") << "the report changed";
  EXPECT_EQ(temporary_files(), "");
}


// A run held in the middle of its header copy: its header picture is a FIFO
// the test writes. Once more than a pipe's buffer of the picture has gone in,
// quorvane is copying it into its new report, which has no name yet.
class HeldRun : public ReportRun {
 protected:
  HeldRun() {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(report, yesterday);
    make_configured_quorvane(held_exe, slot_path(log), slot_path(report), slot_path(fifo));
    configure(log, report, header);
  }
  ~HeldRun() override {
    if (writer >= 0) close(writer);
  }
  void hold() {
    running = start(held_exe, {worked_example::WantedPosts, worked_example::WantedUploads}, {.cwd = dir.path()});
    writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for quorvane to open its end
    ASSERT_GE(writer, 0);
    for (std::size_t done = 0; done < picture.size();) {
      ssize_t n = write(writer, picture.data() + done, picture.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // Ends the picture; the held run goes on to its end.
  RunResult release() {
    close(writer);
    writer = -1;
    return finish(running);
  }
  const std::string fifo = dir / "held.ans";
  const std::string held_exe = dir / "held-quorvane";
  const std::string yesterday = "yesterday's report, whole\r\n";
  const std::string picture = std::string(1 << 20, 'h') + "\n";
  Running running;
  int writer = -1;
};

// A caller reading the report while a run writes it sees yesterday's; an
// overlapping run finishing first puts its report in place whole, and the
// held run, ending later, puts its own in place whole.
TEST_F(HeldRun, ReadersAndOverlappingRunsSeeOneWholeReport) {
  hold();
  EXPECT_EQ(read_file(report), yesterday);
  EXPECT_EQ(temporary_files(), "");
  RunResult second = run(exe, {worked_example::WantedPosts, worked_example::WantedUploads}, "", dir.path());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(read_file(report), worked_example::Report);
  RunResult held = release();
  EXPECT_EQ(held.status, 0);
  EXPECT_EQ(held.out, worked_example::Summary);
  EXPECT_TRUE(read_file(report) == worked_example::expected_report(picture, worked_example::LogCounts, 1, 5));
  EXPECT_EQ(temporary_files(), "");
}

// Signals in the middle of a run, each of those whose default action ends
// the process: the report stays yesterday's, and the new one, still without
// a name, goes with the process, after SIGKILL too.
TEST_F(HeldRun, SignalsMidRunKeepTheOldReport) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU, SIGIO,
                  SIGPWR, SIGSTKFLT, SIGRTMIN, SIGKILL}) {
    hold();
    ASSERT_EQ(kill(running.pid, sig), 0);
    RunResult r = release();
    EXPECT_EQ(r.status, 128 + sig) << strsignal(sig);
    EXPECT_TRUE(read_file(report) == yesterday) << strsignal(sig) << ": the report changed";
    EXPECT_EQ(temporary_files(), "") << strsignal(sig);
  }
}

// How the replaced report stands in its directory: its mode, owner and
// group kept (run as root, which may give them back), a new one's mode from
// the umask, a symbolic link kept with the file it names replaced, and files
// that cannot be renamed over written in place.
TEST_F(ReportRun, ReplacedReportKeepsModeOwnerAndLinks) {
  const std::string run_it = std::string("./quorvane ") + worked_example::WantedPosts + " " +
                             worked_example::WantedUploads;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const struct {
    const char* what;
    mode_t old_mode;  // 0: no report yet
    const char* umask;
    mode_t mode;
  } modes[] = {
      {"0640 kept", 0640, "022", 0640},
      {"0604 kept whatever the umask", 0604, "077", 0604},
      {"new report, umask 022", 0, "022", 0644},
      {"new report, umask 027", 0, "027", 0640},
      {"new report, umask 000", 0, "000", 0666},
  };
  for (const auto& k : modes) {
    std::filesystem::remove(report);
    if (k.old_mode != 0) {
      write_file(report, "yesterday's report");
      ASSERT_EQ(chmod(report.c_str(), k.old_mode), 0);
    }
    configure(log, "report.ans", header);
    RunResult r = run_shell(std::string("umask ") + k.umask + "; exec " + run_it, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << k.what;
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0) << k.what;
    EXPECT_EQ(st.st_mode & 07777, k.mode) << k.what;
    EXPECT_EQ(read_file(report), worked_example::Report) << k.what;
  }

  if (geteuid() == 0) {
    write_file(report, "yesterday's report");
    ASSERT_EQ(chown(report.c_str(), NobodyId, NobodyId), 0);
    EXPECT_EQ(run_with(report, header).status, 0);
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NobodyId);
    EXPECT_EQ(st.st_gid, NobodyId);
  }

  // A directory that refuses the user new files, holding a report the user
  // may write: the report is written in place. Run by root, as user nobody,
  // in a scratch directory that user can reach.
  if (geteuid() == 0) {
    QuorvaneScratch s(Reach::AnyUser);
    write_file(s.log, worked_example::Log);
    write_file(s.header, worked_example::Header);
    write_file(s.report, "yesterday's report, longer than the new one " + std::string(400, '.'));
    ASSERT_EQ(chmod(s.report.c_str(), 0666), 0);
    s.configure(s.log, s.report, s.header);
    RunResult r = s.run_copy({worked_example::WantedPosts, worked_example::WantedUploads}, {.drop_root = true});
    if (s.dir.reachable() && r.status != CannotDropRoot) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(read_file(s.report), worked_example::Report);
    }
  }

  // Symbolic links: to a report, and to one not made yet.
  for (const char* target : {"sub/real.ans", "sub/new.ans"}) {
    std::filesystem::remove(dir / "link.ans");
    if (std::string(target) == "sub/real.ans") write_file(dir / target, "yesterday's report");
    ASSERT_EQ(symlink(target, (dir / "link.ans").c_str()), 0);
    EXPECT_EQ(run_with("link.ans", header).status, 0) << target;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ans")) << target;
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.ans"), target);
    EXPECT_EQ(read_file(dir / target), worked_example::Report) << target;
  }

  // A FIFO, read by a caller while the run writes it.
  const std::string fifo = dir / "report.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  configure(log, "report.fifo", header);
  RunResult r = run_shell("cat report.fifo > got & " + run_it + "; wait", {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, worked_example::Summary);
  EXPECT_EQ(read_file(dir / "got"), worked_example::Report);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(temporary_files(), "");
}
}  // namespace
