// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-paths run end to end: the paths of copies of the built quorvane,
// carried over to another copy through quorvcfg, and the files it refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_copy.h"
#include "slot_layout.h"

using namespace testing_support;

namespace {

const std::string quorvane_paths = QUORVANE_PATHS_BINARY;
const std::string quorvcfg = QUORVCFG_BINARY;

// The upgrade: the paths of old/quorvane carried into a fresh copy of the
// built quorvane in new/, as a sysop types it. The new copy ends up byte for
// byte the old one, 40-character paths and bytes 128 to 255 included.
TEST(QuorvanePaths, RoundTripThroughQuorvcfg) {
  const std::string forty_log = "/srv/bbs/" + std::string(31, 'l');
  const std::string forty_header = "c:\\" + std::string(37, 'h');
  const std::string forty_report = "R:" + std::string(38, '\\');
  const struct {
    const char* what;
    std::string log, header, report;
  } cases[] = {
      {"DOS paths", "c:\\bbs\\logs\\sysop.log", "c:\\bbs\\art\\top.ans", "c:\\bbs\\text\\stats.ans"},
      {"host paths", "/srv/bbs/logs/sysop.log", "art/top.ans", "/srv/bbs/text/stats.ans"},
      {"40 characters each", forty_log, forty_header, forty_report},
      {"one character, bytes 128 to 255", "l", "\xB3\xDB\xFF", "\x80"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "old").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "new").c_str(), 0700), 0);
    std::filesystem::copy_file(quorvane_binary(), dir / "old/quorvane");
    std::filesystem::copy_file(quorvane_binary(), dir / "new/quorvane");
    // Over longer paths, which must leave no remains.
    make_configured_quorvane(dir / "new/quorvane", std::string(40, 'x'), std::string(40, 'y'), std::string(40, 'z'));
    ASSERT_EQ(run(quorvcfg, {}, c.log + "\n" + c.header + "\n" + c.report + "\n", dir / "old").status, 0) << c.what;

    RunResult printed = run(quorvane_paths, {dir / "old/quorvane"});
    EXPECT_EQ(printed.status, 0) << c.what;
    EXPECT_EQ(printed.out, c.log + "\n" + c.header + "\n" + c.report + "\n") << c.what;
    EXPECT_EQ(printed.err, "") << c.what;

    RunResult upgrade = run_shell("'" + quorvane_paths + "' old/quorvane | (cd new && '" + quorvcfg + "')",
                                  {.cwd = dir.path()});
    EXPECT_EQ(upgrade.status, 0) << c.what << ": " << upgrade.out;
    EXPECT_TRUE(read_file(dir / "new/quorvane") == read_file(dir / "old/quorvane")) << c.what;
  }
}

// Without FILE, this directory's QUORVANE.EXE as quorvcfg finds it: that
// name in any letter case first, then quorvane in any case.
TEST(QuorvanePaths, FindsThisDirectorysQuorvaneExe) {
  const struct {
    std::vector<std::string> present;
    std::string read;
  } cases[] = {
      {{"quorvane"}, "quorvane"},
      {{"Quorvane"}, "Quorvane"},
      {{"quorvane", "QUORVANE.EXE"}, "QUORVANE.EXE"},
      {{"Quorvane", "quorvane.exe"}, "quorvane.exe"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& name : c.present) make_configured_quorvane(dir / name, name + ".log", "r", "h");
    RunResult r = run(quorvane_paths, {}, "", dir.path());
    EXPECT_EQ(r.status, 0) << c.read;
    EXPECT_EQ(r.out, c.read + ".log\nh\nr\n") << c.read;
  }
}

// Files that are not a quorvane executable, or none at all: one line on
// standard error, status 1, nothing on standard output, the file unchanged.
TEST(QuorvanePaths, RefusesWhatIsNotAQuorvaneExecutable) {
  ScratchDir dir;
  const std::string built = read_file(quorvane_binary());
  std::string no_signature = built;
  no_signature.replace(slots::SignatureOffset, 8, "Quorvan ");
  write_file(dir / "no-signature", no_signature);
  write_file(dir / "short", built.substr(0, slots::SlotsEnd - 1));
  write_file(dir / "zeros", std::string(20000, '\0'));
  std::filesystem::copy_file("/bin/sh", dir / "sh");
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0700), 0);
  // A FIFO no one writes and devices that never end or never begin: refused
  // at once, never waited on, named or found as quorvane.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "fifo-dir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "fifo-dir/quorvane").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  const struct {
    std::string file, cwd, err;
  } cases[] = {
      {dir / "no-signature", "", dir / "no-signature is not a Quorvane executable"},
      {dir / "short", "", dir / "short is not a Quorvane executable"},
      {dir / "zeros", "", dir / "zeros is not a Quorvane executable"},
      {dir / "sh", "", dir / "sh is not a Quorvane executable"},
      {dir / "empty", "", dir / "empty is not a Quorvane executable"},
      {dir / "missing", "", "can't open " + dir / "missing" + ": No such file or directory"},
      {"", dir / "empty", "no QUORVANE.EXE or quorvane in the current directory"},
      {dir / "fifo", "", dir / "fifo is not a regular file; not read"},
      {"", dir / "fifo-dir", "quorvane is not a regular file; not read"},
      {dir / "zero", "", dir / "zero is not a regular file; not read"},
      {"/dev/tty", "", "/dev/tty is not a regular file; not read"},
      {"/dev/zero", "", "/dev/zero is not a regular file; not read"},
  };
  for (const auto& c : cases) {
    const bool is_file = std::filesystem::is_regular_file(c.file);
    const std::string before = is_file ? read_file(c.file) : "";
    RunResult r = run(quorvane_paths, c.file.empty() ? std::vector<std::string>{} : std::vector{c.file}, "", c.cwd);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_EQ(r.err, "quorvane-paths: " + c.err + "\n") << c.file;
    if (is_file) {
      EXPECT_TRUE(read_file(c.file) == before) << c.file << " changed";
    }
  }
}

// A path that quorvcfg would not take as one answer (patched in by hand) is
// printed as it is, with a warning on standard error; the status stays 0.
TEST(QuorvanePaths, WarnsOfPathsQuorvcfgWouldNotTakeWhole) {
  const struct {
    std::string log, header, report;
    std::string warnings;
  } cases[] = {
      {"c:\\my logs\\log", "h", "r", "quorvane-paths: warning: the log path holds white space; quorvcfg would split it\n"},
      {"l", "h\tx", "r", "quorvane-paths: warning: the header picture path holds white space; quorvcfg would split it\n"},
      {"l", "h", "", "quorvane-paths: warning: the report path is empty; quorvcfg would skip it\n"},
      {"l\x1a", "h", "r", "quorvane-paths: warning: the log path holds a Ctrl-Z; quorvcfg would stop reading there\n"},
      {"a b", "c d", "r", "quorvane-paths: warning: the log path holds white space; quorvcfg would split it\n"
                          "quorvane-paths: warning: the header picture path holds white space; quorvcfg would split it\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    make_configured_quorvane(dir / "quorvane", c.log, c.report, c.header);
    RunResult r = run(quorvane_paths, {dir / "quorvane"});
    EXPECT_EQ(r.status, 0) << c.log;
    EXPECT_EQ(r.out, c.log + "\n" + c.header + "\n" + c.report + "\n") << c.log;
    EXPECT_EQ(r.err, c.warnings) << c.log;
  }
}

TEST(QuorvanePaths, CommandLine) {
  // The usage is the manual page's synopsis whole; --help adds the options.
  const std::string usage = "usage: quorvane-paths [--] [FILE]\n       quorvane-paths -h|--help|--version\n";
  const std::string help = usage +
                           "Prints the log, header picture and report paths of a quorvane executable\n"
                           "(FILE, or QUORVANE.EXE or quorvane here), one a line, as quorvcfg asks for them.\n"
                           "  -h, --help  this text\n"
                           "  --version   the version\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, help, ""},
      {{"-h"}, 0, help, ""},
      {{"--version"}, 0, "quorvane-paths (Quorvane) 1.50\n", ""},
      {{"--all"}, 2, "", "quorvane-paths: unknown option '--all'\n" + usage},
      {{"a", "b"}, 2, "", "quorvane-paths: one FILE at most\n" + usage},
      {{"-xh"}, 2, "", "quorvane-paths: unknown option '-x'\n" + usage},
      {{"--", quorvane_binary()}, 0, "c:\\zyb\\logs\\log\nc:\\zyb\\textfile\\darodida.ans\nc:\\zyb\\textfile\\quorvane.ans\n", ""},
  };
  for (const auto& c : cases) {
    RunResult r = run(quorvane_paths, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
