// SPDX-License-Identifier: GPL-2.0-or-later
// Reading in parts and the reader's fast path, against a plain reading of
// the same bytes: the data up to the first 0x1A with every CR dropped, cut
// at each LF.
#include "dos_text_parts.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Capacity = 80;

// One line as the tests compare it: its length and the bytes stored of it.
std::string entry(std::size_t length, const std::string& stored) {
  return std::to_string(length) + ":" + stored + "\n";
}

// The lines of a plain reading; an empty last line is left out, as each
// part's empty last line is below.
std::string plain_lines(const std::string& raw) {
  std::string data;
  for (char ch : raw.substr(0, raw.find('\x1a'))) {
    if (ch != '\r') data += ch;
  }
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t lf = data.find('\n', at);
    std::size_t end = lf == std::string::npos ? data.size() : lf;
    std::string line = data.substr(at, end - at);
    if (lf != std::string::npos || !line.empty()) {
      out += entry(line.size(), line.substr(0, Capacity));
    }
    if (lf == std::string::npos) return out;
    at = lf + 1;
  }
}

// A reader's lines through read_line; also checks the line feed it stores.
std::string read_lines(dos::DosTextReader& in) {
  std::string out;
  bool at_end = false;
  while (!at_end) {
    char line[Capacity];
    std::memset(line, 0x55, sizeof line);
    std::size_t length = in.read_line(line, sizeof line, at_end);
    std::size_t stored = length < Capacity ? length : Capacity;
    if (!at_end && length < Capacity) {
      EXPECT_EQ(line[length], '\n') << "no line feed stored after " << length;
    }
    if (!at_end || length > 0) out += entry(length, std::string(line, stored));
  }
  return out;
}

struct Reading {
  std::string lines;
  std::size_t parts = 0;  // calls of the part function
};

// The lines of each part, in order (a string: the parts are read in this
// process).
Reading read_in_parts(dos::DosTextReader& in, const dos::PartPlan& plan) {
  std::size_t calls = 0;
  std::string lines = dos::read_in_parts(
      in,
      [&](dos::DosTextReader& part) {
        ++calls;
        return read_lines(part);
      },
      plan);
  return {lines, calls};
}

// A plan for parts read one after another here.
dos::PartPlan here(std::size_t parts, std::uint64_t min_part_bytes) { return {parts, min_part_bytes, true}; }

std::string record(const char* word, std::size_t length) {
  std::string line = "12/22/26 09:14:03 01 " + std::string(word);
  line.resize(length, '.');
  return line;
}

// Logs whose hard places fall across blocks and parts: 0x1A in the first,
// a middle and the last part, a line longer than a part, CRs in the first
// 26 bytes, lines of 33 and 34 characters, a last line without LF, bare
// LFs, lone CRs, and lines of 63 and 64 bytes around the fast path's reach.
std::vector<std::pair<std::string, std::string>> logs() {
  std::string lines;
  for (int k = 0; k < 600; ++k) {
    switch (k % 8) {
      case 0: lines += record("Downloaded", 33) + "\r\n"; break;
      case 1: lines += record("Posted", 34) + "\r\n"; break;
      case 2: lines += "12/22/26\r 09:14:03\r01 Uploaded x.zip (1 byte)\r\n"; break;
      case 3: lines += record("Added", 61) + "\r\n"; break;
      case 4: lines += record("Added", 62) + "\r\n"; break;
      case 5: lines += record("Downl", 63) + "\n"; break;
      case 6: lines += "short\r\r\n\n\r"; break;
      default: lines += record("Uploa", 64 + k % 40) + "\r\n"; break;
    }
  }
  const std::size_t n = lines.size();
  auto with_ctrl_z = [&](std::size_t at) { std::string s = lines; s.insert(at, "\x1a"); return s; };
  return {
      {"records", lines},
      {"last line without LF", lines + record("Posted", 40)},
      {"0x1A in the first part", with_ctrl_z(n / 20)},
      {"0x1A in a middle part", with_ctrl_z(n / 2 + 3)},
      {"0x1A in the last part", with_ctrl_z(n - 30)},
      {"0x1A at the start", "\x1a" + lines},
      {"a line longer than a part", lines.substr(0, n / 3) + std::string(n / 2, 'L') + "\r\n" + lines.substr(0, n / 3)},
      {"one line, no LF", std::string(n, 'x')},
      {"line feeds only", std::string(n / 8, '\n')},
      {"CR LF pairs only", [&] { std::string s; for (std::size_t i = 0; i < n / 16; ++i) s += "\r\n"; return s; }()},
      {"empty", ""},
  };
}

TEST(DosTextReaderParts, LinesAgreeWithAPlainReading) {
  for (const auto& [name, raw] : logs()) {
    const std::string want = plain_lines(raw);
    for (std::size_t parts : {1u, 2u, 3u, 8u}) {
      for (std::size_t per_read : {std::size_t{7}, std::size_t{97}, std::size_t{4096}, dos::DosTextReader::BufferSize}) {
        dos::DosTextReader in;
        in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), per_read);
        const Reading got = read_in_parts(in, here(parts, 64));
        ASSERT_EQ(got.lines, want) << name << ", " << parts << " parts, reads of " << per_read;
        EXPECT_EQ(in.get(), dos::End) << name << ": the reader is at its end afterwards";
      }
    }
  }
}

// A small log cut into eight parts, moved one byte at a time, so that the
// split points fall on every byte of its lines: after the LF, on the CR
// before it, on the LF itself, inside the event field.
TEST(DosTextReaderParts, SplitPointsOnEveryByteOfALine) {
  const std::string lines = record("Downloaded", 33) + "\r\n" + record("Posted", 34) + "\r\n" + "x\r\n\n" +
                            record("Added", 40) + "\r\n" + record("Uploa", 90) + "\r\n";
  for (std::size_t shift = 0; shift < 100; ++shift) {
    for (const char* tail : {"", "\x1a", "\r", "12/22/26 09:14:03 01 Downloaded last"}) {
      const std::string raw = std::string(shift, 'p') + "\r\n" + lines + lines + tail + lines;
      for (std::size_t per_read : {std::size_t{1}, std::size_t{5}, std::size_t{64}, dos::DosTextReader::BufferSize}) {
        dos::DosTextReader in;
        in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), per_read);
        ASSERT_EQ(read_in_parts(in, here(8, 1)).lines, plain_lines(raw)) << "shift " << shift << ", tail '" << tail
                                                                     << "', reads of " << per_read;
      }
    }
  }
}

// Which sources are cut: regular files and memory of two parts or more,
// read from their start; never a pipe, a small file or a reader already
// read from.
TEST(DosTextReaderParts, CutsOnlyLargeRegularFilesAndMemory) {
  std::string raw;
  while (raw.size() < 300000) raw += record("Downloaded", 50) + "\r\n";
  testing_support::ScratchDir dir;
  const std::string log = dir / "log";
  testing_support::write_file(log, raw);
  const char* path = log.c_str();
  const std::string want = plain_lines(raw);

  const struct {
    const char* source;
    dos::PartPlan plan;
    std::size_t parts;
  } cases[] = {
      {"file", here(4, 65536), 4},          {"file", here(8, 100000), 3},  {"file", here(4, 200000), 1},
      {"file", here(1, 1), 1},              {"file after 100 bytes", here(4, 65536), 4},
      {"file half read", here(4, 65536), 1}, {"pipe", here(4, 1), 1},       {"memory", here(5, 1000), 5},
      {"memory half read", here(5, 1000), 1}, {"file", here(40, 1), dos::MaxParts},
  };
  for (const auto& k : cases) {
    const std::string source = k.source;
    std::string expected = want;
    dos::DosTextReader in;
    int fds[2] = {-1, -1};
    if (source == "pipe") {
      ASSERT_EQ(pipe(fds), 0);
      fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
      ASSERT_EQ(write(fds[1], raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
      close(fds[1]);
      in.attach(fds[0], true);
    } else if (source.rfind("memory", 0) == 0) {
      in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    } else {
      ASSERT_TRUE(in.open(path));
    }
    if (source == "file after 100 bytes") {
      // A descriptor handed over at offset 100: the data begins there.
      int at = ::open(path, O_RDONLY);
      ASSERT_EQ(lseek(at, 100, SEEK_SET), 100);
      in.attach(at, true);
      expected = plain_lines(raw.substr(100));
    }
    if (source.find("half read") != std::string::npos) {
      // One line taken before: the rest is read as one stream from there.
      char line[Capacity];
      bool at_end = false;
      in.read_line(line, sizeof line, at_end);
      expected = want.substr(want.find('\n') + 1);
    }
    const Reading got = read_in_parts(in, k.plan);
    EXPECT_EQ(got.parts, k.parts) << k.source << ", at most " << k.plan.max_parts << " of " << k.plan.min_part_bytes;
    EXPECT_EQ(got.lines, expected) << k.source;
  }
}

// The fast path's edge: a line feed at every offset of the 64 bytes, with
// no CR, the CR before it, or a CR elsewhere in the line; and lines that
// reach past the 64 bytes or the end of the buffer.
TEST(DosTextReaderParts, FastPathEdges) {
  for (std::size_t length = 0; length < 70; ++length) {
    for (int crs = 0; crs < 3; ++crs) {
      std::string line(length, 'a');
      if (crs >= 1 && length > 0) line[length - 1] = '\r';
      if (crs == 2 && length > 3) line[length / 2] = '\r';
      std::string raw;
      for (int k = 0; k < 5; ++k) raw += line + "\n";
      raw += line;
      for (std::size_t per_read : {std::size_t{1}, length + 1, std::size_t{64}, dos::DosTextReader::BufferSize}) {
        dos::DosTextReader in;
        in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), per_read);
        ASSERT_EQ(read_lines(in), plain_lines(raw)) << "length " << length << ", crs " << crs << ", reads of " << per_read;
      }
    }
  }
}

// Cut points of sizes up to the largest a file can have (and past it):
// each between the ones around it, the first at the start, the last at the
// end, none wrapped around.
TEST(DosTextReaderParts, EvenCutsNeverOverflow) {
  const std::uint64_t max = ~std::uint64_t{0};
  const struct {
    std::uint64_t start, size;
  } cases[] = {
      {0, 0}, {0, 15}, {0, 16}, {7, 1000003}, {0, std::uint64_t{5} << 30}, {0, INT64_MAX}, {INT64_MAX / 2, INT64_MAX / 2},
      {0, max}, {max - 1000, 1000},
  };
  for (const auto& k : cases) {
    for (std::size_t parts = 1; parts <= dos::MaxParts; ++parts) {
      EXPECT_EQ(dos::even_cut(k.start, k.size, 0, parts), k.start);
      EXPECT_EQ(dos::even_cut(k.start, k.size, parts, parts), k.start + k.size) << k.size << " in " << parts;
      for (std::size_t cut = 1; cut <= parts; ++cut) {
        const std::uint64_t before = dos::even_cut(k.start, k.size, cut - 1, parts);
        const std::uint64_t at = dos::even_cut(k.start, k.size, cut, parts);
        ASSERT_LE(before, at) << k.size << " in " << parts << ", cut " << cut;
        // Each stretch is size / parts bytes, or one more.
        ASSERT_LE(at - before - k.size / parts, 1u) << k.size << " in " << parts << ", cut " << cut;
      }
    }
  }
}

// A line longer than many parts: read whole by the part it begins in; the
// parts it crosses hold no line, and every line is read once.
TEST(DosTextReaderParts, ALongLineIsReadWholeByThePartItBeginsIn) {
  const std::string raw = record("Downloaded", 40) + "\r\n" + std::string(5000, 'L') + "\r\n" + record("Posted", 40) + "\r\n";
  for (std::size_t parts = 2; parts <= dos::MaxParts; ++parts) {
    dos::DosTextReader in;
    in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    const std::string got = dos::read_in_parts(
        in, [](dos::DosTextReader& part) { return "[" + read_lines(part) + "]"; }, here(parts, 1));
    std::string lines;
    std::size_t segments = 0, holding = 0;
    for (std::size_t at = 0; at < got.size();) {
      const std::size_t close = got.find(']', at);
      ASSERT_NE(close, std::string::npos);
      ++segments;
      holding += close > at + 1;
      lines += got.substr(at + 1, close - at - 1);
      at = close + 1;
    }
    EXPECT_EQ(segments, parts);
    EXPECT_LE(holding, 3u) << parts << " parts";
    EXPECT_EQ(lines, plain_lines(raw)) << parts << " parts";
  }
}

// What a part's process hands back: the lines it read, their bytes and a
// sum of their hashes (a result that copies as bytes, so that the parts are
// read in processes of their own).
struct LineSum {
  std::uint64_t lines = 0, bytes = 0, hashes = 0;
  std::uint64_t elsewhere = 0;  // parts read in another process
  LineSum& operator+=(const LineSum& more) {
    lines += more.lines;
    bytes += more.bytes;
    hashes += more.hashes;
    elsewhere += more.elsewhere;
    return *this;
  }
};

LineSum sum_of(const std::string& entries) {
  LineSum sum;
  for (std::size_t at = 0, lf; (lf = entries.find('\n', at)) != std::string::npos; at = lf + 1) {
    ++sum.lines;
    sum.bytes += lf - at;
    sum.hashes += std::hash<std::string>{}(entries.substr(at, lf - at));
  }
  return sum;
}

pid_t test_process = getpid();

LineSum sum_lines(dos::DosTextReader& part) {
  LineSum sum = sum_of(read_lines(part));
  sum.elsewhere = getpid() != test_process;
  return sum;
}

// A log file read in parts by processes of their own: the same lines as a
// plain reading, also with a 0x1A in a middle part, and when the parts'
// processes are killed before they hand their results back (each part is
// then read here).
TEST(DosTextReaderParts, PartsInProcessesOfTheirOwn) {
  testing_support::ScratchDir dir;
  const std::string log = dir / "log";
  std::string lines;
  for (int k = 0; k < 20000; ++k) lines += record(k % 3 ? "Downloaded" : "Posted", 40 + k % 50) + (k % 7 ? "\r\n" : "\n");
  for (const bool kill_one : {false, true}) {
    for (const std::string& raw : {lines, lines.substr(0, lines.size() / 2) + "\x1a" + lines}) {
      testing_support::write_file(log, raw);
      dos::DosTextReader in;
      ASSERT_TRUE(in.open(log.c_str()));
      const dos::PartPlan plan{8, 4096, false};
      // Killed, every part's process ends before it hands its result back.
      auto killed = [](dos::DosTextReader& part) {
        if (getpid() != test_process) raise(SIGKILL);
        return sum_lines(part);
      };
      const LineSum got = kill_one ? dos::read_in_parts(in, killed, plan) : dos::read_in_parts(in, sum_lines, plan);
      const LineSum want = sum_of(plain_lines(raw));
      const std::string what = (kill_one ? "processes killed, " : "") + std::to_string(raw.size()) + " bytes";
      EXPECT_EQ(got.lines, want.lines) << what;
      EXPECT_EQ(got.bytes, want.bytes) << what;
      EXPECT_EQ(got.hashes, want.hashes) << what;
      // With the 0x1A in the third of 8 parts, the five after it count nothing.
      EXPECT_EQ(got.elsewhere, kill_one ? 0u : raw.size() > lines.size() ? 2u : 7u) << what;
      EXPECT_EQ(in.get(), dos::End);
    }
  }
}

// A log past 4 GiB: a sparse file whose lines begin 2,000 bytes before its
// 4 GiB mark and run on past it, read from there (the descriptor handed
// over at that offset), as one stream and in parts here and in processes:
// the same lines as a plain reading.
TEST(DosTextReaderParts, OffsetsPastFourGiB) {
  testing_support::ScratchDir dir;
  const std::string path = dir / "log";
  std::string raw;
  for (int k = 0; raw.size() < 400000; ++k) raw += record(k % 2 ? "Downloaded" : "Posted", 40 + k % 30) + "\r\n";
  const off_t at = (off_t{1} << 32) - 2000;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, raw.data(), raw.size(), at), static_cast<ssize_t>(raw.size()));
  const LineSum want = sum_of(plain_lines(raw));
  for (const dos::PartPlan& plan : {dos::PartPlan{1, 1, true}, dos::PartPlan{5, 4096, true}, dos::PartPlan{8, 4096, false}}) {
    ASSERT_EQ(lseek(fd, at, SEEK_SET), at);
    dos::DosTextReader in;
    in.attach(fd, false);
    const dos::DataExtent extent = dos::data_extent(in);
    EXPECT_TRUE(extent.known);
    EXPECT_EQ(extent.start, static_cast<std::uint64_t>(at));
    EXPECT_EQ(extent.size, raw.size());
    const LineSum got = dos::read_in_parts(in, sum_lines, plan);
    EXPECT_EQ(got.lines, want.lines) << plan.max_parts << " parts";
    EXPECT_EQ(got.bytes, want.bytes) << plan.max_parts << " parts";
    EXPECT_EQ(got.hashes, want.hashes) << plan.max_parts << " parts";
  }
  ::close(fd);
}

}  // namespace
