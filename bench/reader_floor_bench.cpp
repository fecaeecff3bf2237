// SPDX-License-Identifier: GPL-2.0-or-later
// Where the log tally's time goes on one processor: the parts of its work
// timed apart over the same file, each the median of ROUNDS runs.
//
//   reader_floor_bench LOG [ROUNDS]   (default 7; pin it with taskset)
//
//   read alone    read() of the file into one buffer of the reader's size:
//                 the kernel's copy out of the page cache, which any reader
//                 of the file pays (wc -l pays it and counts line feeds);
//   scan alone    the fast line loop (plain_lines) over one window of the
//                 file's first bytes, already in the cache, as many times as
//                 the file holds such windows: the computing, no copy;
//   window loop   the reader's windows of the file with that loop over each,
//                 every line merely counted: the two together, as the
//                 tally reads a log (the table of event fields aside); with
//                 the reader's bytes taken in as it chooses, then always
//                 copied, then always in place (mapped_chunk.h).
//
// Prints the times in seconds and the lines the loops found.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos_text.h"
#include "line_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr std::size_t Window = dos::DosTextReader::BufferSize;
unsigned char buffer[Window + dos::ScanSlack];

int open_log(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  return fd;
}

double read_alone(const char* path) {
  const int fd = open_log(path);
  const Clock::time_point t0 = Clock::now();
  while (::read(fd, buffer, Window) > 0) {
  }
  const double t = seconds_since(t0);
  ::close(fd);
  return t;
}

// The lines of `n` bytes at `s` (ScanSlack zero bytes after them) that the
// fast loop takes, and the bytes it takes.
std::size_t plain_run(const unsigned char* s, std::size_t n, std::size_t& lines) {
  auto each = [&lines](const unsigned char*, std::size_t) {
    ++lines;
    return true;
  };
  std::size_t used = dos::plain_lines(s, n, 1, each, true);
  if (used == 0) used = dos::plain_lines(s, n, 0, each, true);
  return used;
}

double scan_alone(const char* path, std::size_t file_size, std::size_t& lines) {
  const int fd = open_log(path);
  const ssize_t got = ::read(fd, buffer, Window);
  ::close(fd);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::fill(buffer + n, buffer + n + dos::ScanSlack, 0);
  lines = 0;
  const Clock::time_point t0 = Clock::now();
  for (std::size_t done = 0; n > 0 && done < file_size; done += n) {
    plain_run(buffer, n, lines);
    asm volatile("" ::: "memory");  // each pass scans the window anew
  }
  return seconds_since(t0);
}

double window_loop(const char* path, std::size_t& lines) {
  static dos::DosTextReader fp;  // attach closes the round before's file
  const Clock::time_point t0 = Clock::now();
  fp.attach(open_log(path), true);
  lines = 0;
  for (;;) {
    const dos::DosTextReader::Window w = fp.window();
    if (w.size == 0) break;
    const std::size_t used = plain_run(w.bytes, w.size, lines);
    fp.take(used);
    if (used == 0) {  // a line the window cuts, or one that is not plain
      char line[64];
      bool at_end = false;
      fp.read_line(line, sizeof line, at_end);
      ++lines;
      if (at_end) break;
    }
  }
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if (argc < 2 || argc > 3 || rounds < 1) {
    std::fprintf(stderr, "usage: reader_floor_bench LOG [ROUNDS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int fd = open_log(path);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  std::vector<double> reads, scans, loops, copied, in_place;
  std::size_t scan_lines = 0, loop_lines = 0, copied_lines = 0, in_place_lines = 0;
  for (int r = 0; r < rounds; ++r) {
    reads.push_back(read_alone(path));
    scans.push_back(scan_alone(path, static_cast<std::size_t>(size), scan_lines));
    dos::set_file_bytes(dos::FileBytes::Chosen);
    loops.push_back(window_loop(path, loop_lines));
    dos::set_file_bytes(dos::FileBytes::Copied);
    copied.push_back(window_loop(path, copied_lines));
    dos::set_file_bytes(dos::FileBytes::InPlace);
    in_place.push_back(window_loop(path, in_place_lines));
  }
  if (copied_lines != loop_lines || in_place_lines != loop_lines) {
    std::fprintf(stderr, "reader_floor_bench: %zu lines as chosen, %zu copied, %zu in place\n", loop_lines,
                 copied_lines, in_place_lines);
    return 1;
  }
  std::printf("read alone %.4f s, scan alone %.4f s (%zu lines), window loop %.4f s (%zu lines; copied %.4f s, "
              "in place %.4f s)\n",
              median(reads), median(scans), scan_lines, median(loops), loop_lines, median(copied), median(in_place));
  return 0;
}
