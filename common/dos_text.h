// DOS text streams on the host.
//
// The programs read and write their files, standard input and standard
// output the way a DOS C run-time did in text mode:
//
//   reading  every carriage return (0x0D) is dropped; the first 0x1A byte
//            ends the data for good (later reads give the end again); every
//            other byte value, 0x00 and 0xFF included, is data; the end is
//            signalled apart from the bytes; a read error ends the data as
//            the end of the file would.
//   writing  a carriage return is put before every line feed (0x0A); no
//            other byte changes.
//
// Both streams work on a fixed buffer of their own: no dynamic memory, and
// the memory in use does not grow with the size of a file or a line. A
// large file read in parts takes one reader (and one thread) a part, never
// more than MaxParts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos_text_bytes.h"
#include "line_scan.h"

namespace dos {

/// Returned by DosTextReader::get() for the end of the data.
inline constexpr int End = -1;

/// How DosTextReader::read_in_parts cuts a large regular file.
struct PartPlan {
  /// At most this many parts, each on a thread of its own; 0: one for each
  /// processor this process may run on. Never more than
  /// DosTextReader::MaxParts.
  std::size_t max_parts = 0;
  /// No part is smaller: a smaller file is read as one stream.
  std::size_t min_part_bytes = std::size_t{4} << 20;
};

/// A file, or standard input, read as a DOS text stream.
class DosTextReader {
 public:
  DosTextReader() = default;
  ~DosTextReader();
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  /// Opens `path` (a DOS or host path, see dos_path.h) for reading.
  /// Returns false, with nothing open, when the file is missing, is a
  /// directory or cannot be read.
  bool open(const char* path);
  /// Reads from an already open descriptor; the reader closes it at the end
  /// only if `owned`.
  void attach(int fd, bool owned);
  /// Reads from an in-memory buffer (for tests and fuzzing), at most
  /// `most_per_read` bytes (1 or more) at a time, as a pipe may deliver them.
  void attach_memory(const unsigned char* data, std::size_t size, std::size_t most_per_read = BufferSize);

  /// The next byte (0..255), or End once the data has ended.
  int get() {
    for (;;) {
      if (pos_ == len_ && !fill()) return End;
      unsigned char byte = buf_[pos_++];
      if (byte != Cr) return byte;
    }
  }

  /// Reads one line into `line`: stores its characters one after another
  /// and then its line feed, but never more than `capacity` bytes in all
  /// (the rest of a long line is read and dropped); bytes of `line` after
  /// the stored ones may change too, never past `capacity`. Returns the number of
  /// positions the line used: its characters plus one for the line feed, or
  /// plus one for the end when the data ends before a line feed. `at_end`
  /// becomes true when the data ended on this line.
  std::size_t read_line(char* line, std::size_t capacity, bool& at_end) {
    // The fast path, taken inline: a line that lies whole within the next
    // 64 bytes of the buffer and holds no CR, or one just before its LF (a
    // DOS file's line). Its 64 bytes go into `line` as they are and its LF
    // over the CR; what lies past the LF in `line` is not part of the line.
    if (len_ - pos_ >= 64 && capacity >= 64) {
      const unsigned char* start = buf_ + pos_;
      const ByteMasks m = masks64(start);
      if (m.lf != 0) {
        const unsigned at = static_cast<unsigned>(__builtin_ctzll(m.lf));
        const std::uint64_t crs = m.cr & ((std::uint64_t{1} << at) - 1);
        if (crs == 0 || crs == std::uint64_t{1} << (at - 1)) {
          const std::size_t length = at - (crs != 0);
          std::memcpy(line, start, 64);
          line[length] = static_cast<char>(Lf);
          pos_ += at + 1;
          at_end = false;
          return length + 1;
        }
      }
    }
    return read_line_general(line, capacity, at_end);
  }

  /// Reads the whole data with `read_part`, a function that takes a reader
  /// and reads it to its end (as it would read this one) and returns a
  /// `Result`; returns the sum (`+=`) of what it returned. A regular file,
  /// or memory, of at least two parts' size (`plan`), not yet read from, is
  /// cut into parts, each read by `read_part` on a thread of its own and
  /// through a reader of its own, as one DOS text stream:
  ///
  ///   - a part begins after a line feed, so each line lies in exactly one
  ///     part (a part may hold no line at all: a long line crosses it);
  ///   - the data ends at the first 0x1A, a read error or the end of the
  ///     file, whichever part it falls in: that part's data ends there and
  ///     the parts after it are not counted.
  ///
  /// Anything else (a pipe, a terminal, a small file) is read by one call on
  /// this reader, on this thread. Afterwards this reader is at its end.
  /// `read_part` must keep what it changes per line in its own thread's
  /// storage.
  template <typename Result, typename ReadPart>
  Result read_in_parts(ReadPart read_part, const PartPlan& plan = PartPlan{}) {
    Result results[MaxParts] = {};
    auto run = [&](DosTextReader& part, std::size_t k) { results[k] = read_part(part); };
    const std::size_t counted = run_parts(
        plan, [](void* f, DosTextReader& part, std::size_t k) { (*static_cast<decltype(run)*>(f))(part, k); }, &run);
    Result sum{};
    for (std::size_t k = 0; k < counted; ++k) sum += results[k];
    return sum;
  }

  static constexpr std::size_t BufferSize = 128 * 1024;
  static constexpr std::size_t MaxParts = 8;

 private:
  static constexpr std::uint64_t NoLimit = ~std::uint64_t{0};
  using PartRun = void (*)(void* context, DosTextReader& part, std::size_t k);
  struct PartJob;

  std::size_t run_parts(const PartPlan& plan, PartRun run, void* context);
  static void* run_part(void* job);
  void start_part(const DosTextReader& whole, std::uint64_t split, std::uint64_t limit, std::size_t k,
                  std::atomic<std::size_t>* first_short);
  void reset(int fd, bool owned, const unsigned char* mem, std::size_t mem_size, std::size_t most_per_read);
  std::size_t fetch(unsigned char* dst);
  void end_short();
  bool fill();
  void close();
  std::size_t read_line_general(char* line, std::size_t capacity, bool& at_end);
  template <typename Scan>
  std::size_t read_line_using(Scan scan, char* line, std::size_t capacity, bool& at_end);
#if defined(__x86_64__)
  std::size_t read_line_sse2(char* line, std::size_t capacity, bool& at_end);
  std::size_t read_line_avx2(char* line, std::size_t capacity, bool& at_end);
#endif
  std::size_t read_line_portable(char* line, std::size_t capacity, bool& at_end);

  // The source: a descriptor (read in turn, or at offset_ with pread for a
  // part of a regular file) or memory.
  int fd_ = -1;
  bool owned_ = false;
  bool positioned_ = false;
  const unsigned char* mem_ = nullptr;
  std::size_t mem_size_ = 0;
  std::size_t most_per_read_ = BufferSize;
  std::uint64_t offset_ = 0;  // source offset of the next byte to fetch
  bool done_ = false;         // no more data: the end, 0x1A, a read error, or the part's end

  // A part: it starts after the first line feed at or after its split point
  // (skipping_ until then) and holds the lines that begin before limit_;
  // once a block reaches the limit (last_line_) its data ends after the next
  // line feed. first_short_ is shared by the parts: the first part whose
  // data ended short (0x1A, read error, end of file); parts after it stop.
  std::uint64_t limit_ = NoLimit;
  bool skipping_ = false;
  bool last_line_ = false;
  std::size_t part_ = 0;
  std::atomic<std::size_t>* first_short_ = nullptr;

  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // The buffer holds the file's bytes up to its first 0x1A; the carriage
  // returns are still in it and are skipped as the data is taken out. It
  // has room for one vector load past its end (the line scan's slack), so
  // the scan may read whole 64-byte groups. It is not cleared: bytes past
  // the data are read by those loads but never looked at.
  static constexpr std::size_t Slack = 64;
  unsigned char* buf_ = storage_;
  unsigned char storage_[BufferSize + Slack];
};

/// A file, or standard output, written as a DOS text stream. Write errors
/// are sticky: once one happens, ok() stays false and nothing more is
/// written.
class DosTextWriter {
 public:
  DosTextWriter() = default;
  ~DosTextWriter();
  DosTextWriter(const DosTextWriter&) = delete;
  DosTextWriter& operator=(const DosTextWriter&) = delete;

  /// Creates `path`, or cuts an existing file to zero length, for writing.
  /// Returns false, with nothing open, when that is refused.
  bool create(const char* path);
  /// Writes to an already open descriptor; closed at the end only if `owned`.
  void attach(int fd, bool owned);
  /// Writes into the caller's buffer of `capacity` bytes instead of a file
  /// (for tests and fuzzing). Bytes that do not fit are a failed write, as on
  /// a full disk: what fits is kept and ok() becomes false.
  void attach_memory(unsigned char* data, std::size_t capacity);
  /// The bytes handed to the memory buffer so far (after flush() or close()).
  std::size_t memory_used() const { return mem_used_; }

  /// Writes one byte; a line feed goes out as CR LF.
  void put(unsigned char byte) {
    if (byte == Lf) put_raw(Cr);
    put_raw(byte);
  }
  /// Writes `size` bytes through the translation.
  void write(const char* data, std::size_t size);
  /// Writes `count` copies of the `size` bytes at `data` through the
  /// translation. Copies of a piece without a line feed are laid into the
  /// buffer whole and a buffer of them goes to the system many times a call.
  void repeat(const char* data, std::size_t size, std::size_t count);
  /// Formatted write (printf rules); returns the number of characters
  /// produced before translation, or -1 when formatting failed.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  /// Hands the buffered bytes to the system. Returns ok().
  bool flush();
  /// Flushes and closes the file. Returns false if any write, the flush or
  /// the close failed.
  bool close();
  /// False once a write has failed.
  bool ok() const { return ok_; }

  static constexpr std::size_t BufferSize = 16 * 1024;

 private:
  void put_raw(unsigned char byte) {
    if (len_ == BufferSize) flush();
    buf_[len_++] = byte;
  }
  void emit(const unsigned char* block, std::size_t size, std::size_t times);

  int fd_ = -1;
  bool owned_ = false;
  bool ok_ = true;
  unsigned char* mem_ = nullptr;
  std::size_t mem_capacity_ = 0;
  std::size_t mem_used_ = 0;
  std::size_t len_ = 0;
  unsigned char buf_[BufferSize];
};

/// Standard output as a DOS text stream. Flushed at the normal program end.
DosTextWriter& dos_stdout();
/// Standard input as a DOS text stream.
DosTextReader& dos_stdin();

}  // namespace dos
