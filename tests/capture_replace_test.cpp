// SPDX-License-Identifier: GPL-2.0-or-later
// advert-capture's files on a full disk and under signals, end to end: the
// previous picture stays whole and nothing is left beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "scratch_dir.h"

using namespace testing_support;

namespace {

const std::string Previous = "the previous picture, whole";

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A capture ended by a signal in the middle of its GIF: the previous GIF as
// it was, and no temporary file, whatever the signal.
TEST(CaptureReplacement, InterruptedGifKeepsThePreviousOne) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    ScratchDir dir;
    const std::string gif = dir / "advert.gif";
    write_file(gif, Previous);
    Running capture = start(ADVERT_CAPTURE_BINARY, {"--frames", "1000000", "--gif", gif});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into its million frames
    ASSERT_EQ(kill(capture.pid, sig), 0);
    RunResult r = finish(capture);
    EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << ": " << r.err;
    EXPECT_EQ(read_file(gif), Previous) << strsignal(sig);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"advert.gif"}) << strsignal(sig);
  }
}

// Each output on a file system too small for it (a 32 KiB tmpfs): the
// failure is reported, the previous file stays whole, nothing is left.
TEST(CaptureReplacement, FullDiskKeepsThePreviousFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
  for (const char* option : {"--dump", "--png", "--gif"}) {
    ScratchDir dir;
    const std::string small = dir / "small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=32k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::string file = small + "/picture";
    write_file(file, Previous);
    // A PNG of the bars is small: the disk is filled up to a few bytes first.
    write_file(small + "/filler", std::string(28 * 1024, 'f'));
    RunResult r = run(ADVERT_CAPTURE_BINARY, {"--frames", "2000", option, file});
    const std::vector<std::string> names = names_in(small);
    const std::string content = read_file(file);
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "advert-capture: cannot write " + file + "\n") << option;
    EXPECT_EQ(content, Previous) << option;
    EXPECT_EQ(names.size(), 2u) << option << ": a temporary file left behind";
  }
}

// An output that is a FIFO no program reads: refused at once, never waited
// on for ever.
TEST(CaptureReplacement, AFifoWithoutAReaderIsRefusedAtOnce) {
  for (const char* option : {"--dump", "--png", "--gif"}) {
    ScratchDir dir;
    const std::string fifo = dir / "picture";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run(ADVERT_CAPTURE_BINARY, {"--frames", "2", option, fifo});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << option;
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "advert-capture: cannot write " + fifo + "\n") << option;
  }
}

}  // namespace
