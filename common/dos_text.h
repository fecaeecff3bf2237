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
// the memory in use does not grow with the size of a file or a line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

/// Returned by DosTextReader::get() for the end of the data.
inline constexpr int End = -1;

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
  /// Reads from an in-memory buffer (for tests and fuzzing).
  void attach_memory(const unsigned char* data, std::size_t size);

  /// The next byte (0..255), or End once the data has ended.
  int get() {
    for (;;) {
      if (pos_ == len_ && !fill()) return End;
      unsigned char byte = buf_[pos_++];
      if (byte != '\r') return byte;
    }
  }

  /// Reads one line into `line`: stores its characters one after another
  /// and then its line feed, but never more than `capacity` bytes in all
  /// (the rest of a long line is read and dropped); bytes of `line` after
  /// the stored ones may change too, never past `capacity`. Returns the number of
  /// positions the line used: its characters plus one for the line feed, or
  /// plus one for the end when the data ends before a line feed. `at_end`
  /// becomes true when the data ended on this line.
  std::size_t read_line(char* line, std::size_t capacity, bool& at_end);

  static constexpr std::size_t BufferSize = 128 * 1024;

 private:
  bool fill();
  void close();
  template <typename Scan>
  std::size_t read_line_using(Scan scan, char* line, std::size_t capacity, bool& at_end);
#if defined(__x86_64__)
  std::size_t read_line_sse2(char* line, std::size_t capacity, bool& at_end);
  std::size_t read_line_avx2(char* line, std::size_t capacity, bool& at_end);
#endif

  int fd_ = -1;
  bool owned_ = false;
  bool done_ = false;  // no more data: end of file, 0x1A seen or read error
  const unsigned char* mem_ = nullptr;
  std::size_t mem_left_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // The buffer holds the file's bytes up to its first 0x1A; the carriage
  // returns are still in it and are skipped as the data is taken out. It
  // has room for one vector load past its end (the line scan's slack), so
  // the scan may read whole 64-byte groups.
  static constexpr std::size_t Slack = 64;
  unsigned char* buf_ = storage_;
  unsigned char storage_[BufferSize + Slack] = {};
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
    if (byte == '\n') put_raw('\r');
    put_raw(byte);
  }
  /// Writes `size` bytes through the translation.
  void write(const char* data, std::size_t size);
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
