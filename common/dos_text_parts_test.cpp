// Reading in parts and the reader's fast path, against a plain reading of
// the same bytes: the data up to the first 0x1A with every CR dropped, cut
// at each LF.
#include "dos_text.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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
    std::size_t length = in.read_line(line, sizeof line, at_end) - 1;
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

Reading read_in_parts(dos::DosTextReader& in, const dos::PartPlan& plan) {
  std::atomic<std::size_t> calls{0};
  std::string lines = in.read_in_parts<std::string>(
      [&](dos::DosTextReader& part) {
        ++calls;
        return read_lines(part);
      },
      plan);
  return {lines, calls.load()};
}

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
        const Reading got = read_in_parts(in, {parts, 64});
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
        ASSERT_EQ(read_in_parts(in, {8, 1}).lines, plain_lines(raw)) << "shift " << shift << ", tail '" << tail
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
      {"file", {4, 65536}, 4},          {"file", {8, 100000}, 3},  {"file", {4, 200000}, 1},
      {"file", {1, 1}, 1},              {"file after 100 bytes", {4, 65536}, 4},
      {"file half read", {4, 65536}, 1}, {"pipe", {4, 1}, 1},       {"memory", {5, 1000}, 5},
      {"memory half read", {5, 1000}, 1},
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

}  // namespace
