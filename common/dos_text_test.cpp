// SPDX-License-Identifier: GPL-2.0-or-later
#include "dos_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Everything a reader delivers, byte by byte, up to the end.
std::string read_all(dos::DosTextReader& in) {
  std::string out;
  for (int b; (b = in.get()) != dos::End;) out += static_cast<char>(b);
  return out;
}

std::string translate_in(const std::string& bytes) {
  dos::DosTextReader in;
  in.attach_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return read_all(in);
}

TEST(DosTextReader, TranslatesAsDosTextMode) {
  using namespace std::string_literals;
  const struct {
    std::string raw, data;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r\r\n", "ab\n"},              // every CR goes, not only before LF
      {"\r\r\r", ""},
      {"ab\x1a" "cd", "ab"},               // first 0x1A ends the data
      {"\x1a", ""},
      {"\0\xff\x1b\n"s, "\0\xff\x1b\n"s},  // every other byte is data
      {"x\r\x1a\r\n", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_in(c.raw), c.data) << c.raw;
}

TEST(DosTextReader, EndStaysEndAfterCtrlZ) {
  const std::string raw = "ab\x1a" "more data";
  dos::DosTextReader in;
  in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  EXPECT_EQ(read_all(in), "ab");
  EXPECT_EQ(in.get(), dos::End);
  EXPECT_EQ(in.get(), dos::End);
}

// Data much larger than the buffer: CRs and the 0x1A at block edges.
TEST(DosTextReader, TranslatesAcrossBufferBlocks) {
  std::string raw, data;
  for (std::size_t i = 0; raw.size() < 3 * dos::DosTextReader::BufferSize + 7; ++i) {
    char ch = static_cast<char>('a' + i % 26);
    raw += ch;
    data += ch;
    raw += "\r";
  }
  raw += "\x1a" "tail";
  EXPECT_EQ(translate_in(raw), data);
}

TEST(DosTextReader, ReadLineKeepsLengthOfLongLinesAndCutsTheCopy) {
  std::string raw = std::string(200, 'x') + "\r\n" + "short\n" + "last";
  dos::DosTextReader in;
  in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  char line[80];
  bool at_end = false;
  EXPECT_EQ(in.read_line(line, sizeof line, at_end), 200u);
  EXPECT_FALSE(at_end);
  EXPECT_EQ(std::string(line, 80), std::string(80, 'x'));
  EXPECT_EQ(in.read_line(line, sizeof line, at_end), 5u);
  EXPECT_EQ(std::string(line, 6), "short\n");
  EXPECT_EQ(in.read_line(line, sizeof line, at_end), 4u);  // "last", ended by the end of the data
  EXPECT_TRUE(at_end);
  EXPECT_EQ(std::string(line, 4), "last");
  EXPECT_EQ(in.read_line(line, sizeof line, at_end), 0u);
  EXPECT_TRUE(at_end);
}

// read_line against a plain reading of the same bytes: lines of random
// length with CRs anywhere (or only before LFs, or none), crossing the
// buffer's block edges and the windows of plain text, with line buffers
// of several sizes.
TEST(DosTextReader, ReadLineAgreesWithAPlainReading) {
  for (int kind = 0; kind < 3; ++kind) {
    std::string raw;
    unsigned seed = 12345 + kind;
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    while (raw.size() < 2 * dos::DosTextReader::BufferSize + 1000) {
      unsigned r = next() % 100;
      if (r < 3) {
        raw += kind == 1 ? "\r\n" : "\n";
      } else if (r < 8 && kind == 0) {
        raw += '\r';
      } else {
        raw += static_cast<char>('!' + next() % 90);
      }
      if (next() % 50 == 0) raw += std::string(next() % 300, 'L');
    }
    const std::string data = translate_in(raw);
    for (std::size_t capacity : {std::size_t{1}, std::size_t{33}, std::size_t{63}, std::size_t{64}, std::size_t{80}}) {
      dos::DosTextReader in;
      in.attach_memory(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
      std::size_t at = 0;
      bool at_end = false;
      while (!at_end) {
        char line[80];
        std::size_t length = in.read_line(line, capacity, at_end);
        std::size_t lf = data.find('\n', at);
        std::string expected = data.substr(at, lf == std::string::npos ? std::string::npos : lf - at + 1);
        ASSERT_EQ(at_end, lf == std::string::npos);
        ASSERT_EQ(length, lf == std::string::npos ? expected.size() : expected.size() - 1);
        const std::size_t stored = std::min(expected.size(), capacity);
        ASSERT_EQ(std::string(line, stored), expected.substr(0, stored)) << "kind " << kind << ", capacity " << capacity;
        at += expected.size();
      }
      EXPECT_EQ(at, data.size());
    }
  }
}

TEST(DosTextReader, OpenRefusesMissingFilesAndDirectories) {
  dos::DosTextReader in;
  EXPECT_FALSE(in.open("/nonexistent/quorvane/log"));
  EXPECT_FALSE(in.open("/tmp"));
  EXPECT_EQ(in.get(), dos::End);
}

TEST(DosTextReader, ReadErrorEndsTheData) {
  // A directory descriptor fails every read with EISDIR.
  int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  dos::DosTextReader in;
  in.attach(fd, true);
  EXPECT_EQ(in.get(), dos::End);
  EXPECT_EQ(in.get(), dos::End);
}

// Writes `text` through a writer into a pipe and returns what arrived.
std::string translate_out(const std::string& text) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    dos::DosTextWriter out;
    out.attach(fds[1], true);
    out.write(text.data(), text.size());
    EXPECT_TRUE(out.close());
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(fds[0]);
  return got;
}

TEST(DosTextWriter, PutsCrBeforeEveryLfAndNothingElse) {
  using namespace std::string_literals;
  EXPECT_EQ(translate_out("a\nb\n\n"), "a\r\nb\r\n\r\n");
  EXPECT_EQ(translate_out("\r\n"), "\r\r\n");  // an existing CR is kept
  EXPECT_EQ(translate_out("\0\x1a\xff\x1b"s), "\0\x1a\xff\x1b"s);
}

TEST(DosTextWriter, PrintfCountsCharactersBeforeTranslation) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  dos::DosTextWriter out;
  out.attach(fds[1], true);
  EXPECT_EQ(out.printf("%2d|%s\n", 7, std::string(300, 'y').c_str()), 2 + 1 + 300 + 1);
  EXPECT_TRUE(out.close());
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, n), " 7|" + std::string(300, 'y') + "\r\n");
}

TEST(DosTextWriter, FullDiskIsReportedAtClose) {
  dos::DosTextWriter out;
  ASSERT_TRUE(out.create("/dev/full"));
  out.printf("report\n");
  EXPECT_FALSE(out.close());
}

TEST(DosTextWriter, WritesIntoMemoryUpToItsCapacity) {
  unsigned char mem[8];
  dos::DosTextWriter out;
  out.attach_memory(mem, sizeof mem);
  out.write("ab\nc", 4);
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), out.memory_used()), "ab\r\nc");
  out.write("defgh", 5);  // three of these fit
  EXPECT_FALSE(out.close());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), out.memory_used()), "ab\r\ncdef");
  out.put('x');  // after close nothing is written
  out.flush();
  EXPECT_EQ(out.memory_used(), 8u);
}

// N copies of a piece against N plain writes of it: after buffers holding
// 0 to a few bytes, counts around the buffer's number of whole copies, into
// a pipe (short writes), a file, and a memory buffer that runs full.
TEST(DosTextWriter, RepeatWritesWhatTheCopiesOneByOneWould) {
  const std::size_t per_buffer = dos::DosTextWriter::BufferSize / 6;
  const struct {
    std::string before, piece;
    std::size_t count;
  } cases[] = {
      {"", "\x1b[44m ", 0},
      {"", "\x1b[44m ", 1},
      {"label \xB3", "\x1b[44m ", 7},
      {"", "\x1b[44m ", per_buffer},
      {"x", "\x1b[44m ", per_buffer},
      {std::string(dos::DosTextWriter::BufferSize - 3, 'h'), "\x1b[44m ", per_buffer + 1},
      {"ab", "\x1b[44m ", 5 * per_buffer - 1},
      {"", "\x1b[44m ", 1500 * per_buffer + 17},  // past one call's 1024 buffers
      {"", "a\nb", 3000},                          // a line feed: translated
      {"", std::string(2000, 'z'), 40},            // too large for many a buffer
      {"", "\x1b", 100000},
  };
  for (const auto& k : cases) {
    std::string want = k.before;
    for (std::size_t i = 0; i < k.count; ++i) want += k.piece;
    for (std::size_t lf = 0; (lf = want.find('\n', lf)) != std::string::npos; lf += 2) want.insert(lf, "\r");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread drain([&] {
      char buf[65536];
      for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    });
    {
      dos::DosTextWriter out;
      out.attach(fds[1], true);
      out.write(k.before.data(), k.before.size());
      out.repeat(k.piece.data(), k.piece.size(), k.count);
      out.put('.');
      EXPECT_TRUE(out.close());
    }
    drain.join();
    close(fds[0]);
    ASSERT_EQ(got.size(), want.size() + 1) << k.piece.size() << "-byte piece, " << k.count << " copies";
    EXPECT_TRUE(got == want + ".") << k.piece.size() << "-byte piece, " << k.count << " copies";

    // Into memory that holds all but the last 5 bytes: what fits is kept.
    std::vector<unsigned char> mem(want.size() > 5 ? want.size() - 5 : 0);
    dos::DosTextWriter full;
    full.attach_memory(mem.data(), mem.size());
    full.write(k.before.data(), k.before.size());
    full.repeat(k.piece.data(), k.piece.size(), k.count);
    EXPECT_EQ(full.close(), want.empty()) << k.count << " copies into a full buffer";
    EXPECT_EQ(full.memory_used(), mem.size());
    EXPECT_TRUE(std::string(mem.begin(), mem.end()) == want.substr(0, mem.size()))
        << k.count << " copies into a full buffer";
  }
}

TEST(DosTextWriter, RepeatOnAFullDiskIsReportedAtClose) {
  dos::DosTextWriter out;
  ASSERT_TRUE(out.create("/dev/full"));
  out.repeat("\x1b[44m ", 6, 1000000);
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.close());
}

TEST(DosTextWriter, CreateRefusesAMissingDirectory) {
  dos::DosTextWriter out;
  EXPECT_FALSE(out.create("/nonexistent/quorvane/report.ans"));
}

}  // namespace
