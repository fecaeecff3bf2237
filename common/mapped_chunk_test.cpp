// SPDX-License-Identifier: GPL-2.0-or-later
// A large file seen in place against the same file copied: the same lines
// whichever way the reader takes its bytes, across the chunks' edges; a
// file cut short under a mapped chunk ends the data without a crash; a
// SIGBUS that is not the reader's still ends the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos_text.h"
#include "dos_text_parts.h"
#include "line_scan.h"
#include "mapped_chunk.h"
#include "scratch_dir.h"

namespace {

using dos::FileBytes;
constexpr std::size_t Chunk = dos::MappedChunk::ChunkBytes;
constexpr std::size_t Capacity = 80;

// Every way of taking bytes in, for one test at a time.
struct Taking {
  explicit Taking(FileBytes how) { dos::set_file_bytes(how); }
  ~Taking() { dos::set_file_bytes(FileBytes::Chosen); }
};

const char* name(FileBytes how) {
  return how == FileBytes::Copied ? "copied" : how == FileBytes::InPlace ? "in place" : "chosen";
}

std::string entry(std::size_t length, const char* chars) {
  return std::to_string(length) + ":" + std::string(chars, length < Capacity ? length : Capacity) + "\n";
}

// The lines of a plain reading of `raw`: up to the first 0x1A, every CR
// dropped, cut at each LF (an empty last piece left out).
std::string plain_lines(const std::string& raw) {
  std::string data;
  for (char ch : raw.substr(0, raw.find('\x1a'))) {
    if (ch != '\r') data += ch;
  }
  std::string out;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t lf = data.find('\n', at);
    const std::size_t end = lf == std::string::npos ? data.size() : lf;
    out += entry(end - at, data.data() + at);
    at = end + 1;
  }
  return out;
}

// The lines as the log tally takes them: each window's plain lines at
// once, any other line through read_line.
std::string window_lines(dos::DosTextReader& in) {
  std::string out;
  auto each = [&](const unsigned char* chars, std::size_t length) {
    out += entry(length, reinterpret_cast<const char*>(chars));
    return true;
  };
  for (;;) {
    const dos::DosTextReader::Window w = in.window();
    if (w.size == 0) break;
    std::size_t used = dos::plain_lines(w.bytes, w.size, 1, each, true);
    if (used == 0) used = dos::plain_lines(w.bytes, w.size, 0, each, true);
    in.take(used);
    if (used == 0) {
      char line[Capacity];
      bool at_end = false;
      const std::size_t length = in.read_line(line, sizeof line, at_end);
      if (!at_end || length > 0) out += entry(length, line);
      if (at_end) break;
    }
  }
  return out;
}

std::string read_lines(dos::DosTextReader& in) {
  std::string out;
  for (bool at_end = false; !at_end;) {
    char line[Capacity];
    const std::size_t length = in.read_line(line, sizeof line, at_end);
    if (!at_end || length > 0) out += entry(length, line);
  }
  return out;
}

// A log of a little over two chunks whose hard places fall on the chunks'
// edges: a CR LF cut between the first two chunks, a line across the
// second edge, a line of 100,000 bytes, bare LF lines, a lone CR.
std::string edge_log() {
  std::string raw;
  auto fill_to = [&](std::size_t end) {
    for (int k = 0; raw.size() + 60 < end; ++k) raw += "12/22/26 09:14:03 01 Downloaded FILE" + std::to_string(k) + ".ZIP\r\n";
    raw += std::string(end - raw.size(), 'p');
  };
  fill_to(Chunk - 1);
  raw += "\r\n";  // the CR the first chunk's last byte, the LF the next one's first
  raw += std::string(100000, 'L') + "\r\n";
  raw += "a bare line feed\nand a lone \r in a line\r\n";
  fill_to(2 * Chunk - 30);
  raw += "12/22/26 09:14:03 01 Posted across the chunks' edge, " + std::string(60, 'x') + "\r\n";
  fill_to(2 * Chunk + 5000);
  raw += "a last line without a line feed";
  return raw;
}

TEST(FileInPlace, LinesAgreeWithACopiedReading) {
  testing_support::ScratchDir dir;
  const std::string base = edge_log();
  const struct {
    const char* what;
    std::string raw;
  } logs[] = {
      {"edges", base},
      {"0x1A in the second chunk", base.substr(0, Chunk + 300000) + "\x1a" + base.substr(Chunk + 300000)},
  };
  for (const auto& log : logs) {
    const std::string path = dir / "log";
    testing_support::write_file(path, log.raw);
    const std::string want = plain_lines(log.raw);
    for (FileBytes how : {FileBytes::Copied, FileBytes::InPlace, FileBytes::Chosen}) {
      const Taking taking(how);
      dos::DosTextReader in;
      ASSERT_TRUE(in.open(path.c_str()));
      EXPECT_EQ(window_lines(in), want) << log.what << ", " << name(how) << ", windows";
      EXPECT_EQ(in.get(), dos::End);
      ASSERT_TRUE(in.open(path.c_str()));
      EXPECT_EQ(read_lines(in), want) << log.what << ", " << name(how) << ", read_line";
      for (std::size_t parts : {2u, 3u}) {
        ASSERT_TRUE(in.open(path.c_str()));
        const std::string got = dos::read_in_parts(
            in, [](dos::DosTextReader& part) { return window_lines(part); }, dos::PartPlan{parts, 1, true});
        EXPECT_EQ(got, want) << log.what << ", " << name(how) << ", " << parts << " parts";
      }
    }
  }
}

// A log of numbered lines of 50 bytes, over three chunks.
std::string numbered_log(std::size_t& line_bytes) {
  std::string raw;
  char line[64];
  for (int k = 0; raw.size() < 3 * Chunk; ++k) {
    std::snprintf(line, sizeof line, "12/22/26 09:14:03 01 Downloaded %08d.ZIP (1 byte)\r\n", k);
    raw += line;
  }
  line_bytes = std::strlen(line);
  return raw;
}

// The file cut short (as copytruncate does) while the reader is in its
// first chunk: inside that chunk, where the pages past the new end are
// gone from under the reader, and past it. The reading ends without a
// crash, every line taken is the file's, and the lines taken are those
// that ended before the cut.
TEST(FileInPlace, AFileCutShortUnderTheReaderEndsTheData) {
  testing_support::ScratchDir dir;
  std::size_t line_bytes = 0;
  const std::string raw = numbered_log(line_bytes);
  const std::string path = dir / "log";
  testing_support::write_file(path, raw);
  {
    // (A kernel that maps no chunk, before Linux 5.14, reads it copied.)
    dos::MappedChunk probe;
    const int fd = ::open(path.c_str(), O_RDONLY);
    const std::size_t mapped = fd < 0 ? 0 : probe.map(fd, 0, raw.size());
    if (fd >= 0) ::close(fd);
    if (mapped == 0) GTEST_SKIP() << "this system maps no chunk of a file";
  }
  for (const std::size_t cut : {std::size_t{2 << 20} + 7, Chunk + Chunk / 2}) {
    testing_support::write_file(path, raw);
    const Taking taking(FileBytes::InPlace);
    dos::DosTextReader in;
    ASSERT_TRUE(in.open(path.c_str()));
    std::string got;
    auto each = [&](const unsigned char* chars, std::size_t length) {
      got += entry(length, reinterpret_cast<const char*>(chars));
      return got.size() < 100000;  // then the file is cut
    };
    const dos::DosTextReader::Window w = in.window();
    ASSERT_GT(w.size, 0u);
    in.take(dos::plain_lines(w.bytes, w.size, 1, each, true));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    got += window_lines(in);
    EXPECT_EQ(in.get(), dos::End);
    const std::size_t whole = cut / line_bytes;  // lines that ended before the cut
    if (cut < Chunk) {
      EXPECT_EQ(got, plain_lines(raw.substr(0, whole * line_bytes))) << "cut at " << cut;
    } else {
      // Past the chunk: the next chunk is mapped as far as the file goes.
      const std::string want = plain_lines(raw.substr(0, cut));
      EXPECT_EQ(got, want) << "cut at " << cut;
    }
  }
}

// This process's file pages mapped by 2 MiB entries, in kB, by the
// kernel's own count (FilePmdMapped in /proc/self/smaps_rollup); -1 when it
// cannot be read.
long file_pmd_mapped_kb() {
  FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr) return -1;
  long kb = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "FilePmdMapped: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// Asked for large pages only, a chunk is refused exactly when the kernel
// holds it in small pages: the file as a program wrote it 4 KiB at a time,
// and again once dropped from the page cache and read back (in large pages
// where the file system has them: ext4 on Linux 7.3 from some 16 MiB into
// the file on, as the read-ahead grows). The kernel's count of large-page
// mappings, with the whole of it mapped, says which it is.
TEST(FileInPlace, OnlyAChunkInLargePagesIsMappedWhenAskedSo) {
  testing_support::ScratchDir dir;
  std::size_t line_bytes = 0;
  const std::string raw = numbered_log(line_bytes) + numbered_log(line_bytes);  // 24 MiB
  const std::string path = dir / "log";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (std::size_t at = 0; at < raw.size(); at += 4096)
      ASSERT_GT(::write(fd, raw.data() + at, std::min<std::size_t>(4096, raw.size() - at)), 0);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }
  const long before = file_pmd_mapped_kb();
  if (before < 0) GTEST_SKIP() << "no /proc/self/smaps_rollup here";
  for (const char* state : {"as written", "read back"}) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    if (std::strcmp(state, "read back") == 0) {
      ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
      // Read on as cat reads, so that the kernel's read-ahead grows.
      std::string back(raw.size(), '\0');
      for (std::size_t at = 0; at < back.size(); at += 128 << 10)
        ASSERT_GT(::pread(fd, back.data() + at, std::min<std::size_t>(128 << 10, back.size() - at),
                          static_cast<off_t>(at)), 0);
      ASSERT_EQ(back, raw);
    }
    // Each 2 MiB apart (the size given ends the chunk there), as the
    // question is of a chunk's first 2 MiB: the read-ahead's pages grow
    // along the file.
    constexpr std::size_t Large = std::size_t{2} << 20;
    for (std::size_t at = 0; at + Large <= raw.size(); at += Large) {
      dos::MappedChunk chunk;
      const std::size_t whole = chunk.map(fd, at, at + Large);
      if (whole == 0) GTEST_SKIP() << "this system maps no chunk of a file";
      const bool large = file_pmd_mapped_kb() > before;
      EXPECT_EQ(std::memcmp(chunk.bytes(), raw.data() + at, whole), 0) << state << ", at " << at;
      chunk.unmap();
      const std::size_t asked = chunk.map(fd, at, at + Large, true);
      EXPECT_EQ(asked, large ? whole : 0) << state << ", at " << at << (large ? ", large pages" : ", small pages");
      if (asked > 0) {
        EXPECT_EQ(std::memcmp(chunk.bytes(), raw.data() + at, asked), 0) << state << ", at " << at;
      }
    }
    ::close(fd);
  }
}

// A SIGBUS of another mapping, while a chunk is in place, is not swallowed:
// it goes to the handler before the reader's, or ends the program.
TEST(FileInPlaceDeathTest, ASigbusElsewhereStillEndsTheProgram) {
  testing_support::ScratchDir dir;
  std::size_t line_bytes = 0;
  const std::string log = dir / "log", other = dir / "other";
  testing_support::write_file(log, numbered_log(line_bytes));
  testing_support::write_file(other, std::string(8192, 'o'));
  auto fault_elsewhere = [&] {
    const Taking taking(FileBytes::InPlace);
    dos::DosTextReader in;
    if (!in.open(log.c_str()) || in.window().size == 0) _exit(70);
    const int fd = ::open(other.c_str(), O_RDONLY);
    auto* page = static_cast<volatile unsigned char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || truncate(other.c_str(), 0) != 0) _exit(71);
    const unsigned char byte = page[4096];  // past the end: SIGBUS
    (void)byte;
    _exit(0);  // the signal swallowed
  };
  // Killed by the signal, or ended by a handler that was there before (a
  // sanitizer's, status 1): never on past it, nor stopped before it.
  auto ended_by_the_fault = [](int status) {
    return !(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) >= 70));
  };
  EXPECT_EXIT(fault_elsewhere(), ended_by_the_fault, "");
}

}  // namespace
