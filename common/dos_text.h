// SPDX-License-Identifier: GPL-2.0-or-later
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
// large regular file may instead be seen in place, a chunk of a few MiB
// at a time (mapped_chunk.h), where that costs less than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include "dos_text_bytes.h"
#include "line_scan.h"
#include "mapped_chunk.h"

namespace dos {

/// Returned by DosTextReader::get() for the end of the data.
inline constexpr int End = -1;

/// How a reader takes in the bytes of a large regular file: by copying them
/// into its buffer (read), or in place (MappedChunk), whichever it finds
/// costs less as it reads (Chosen, the default); or always the one way
/// (for the tests and the benchmarks). Applies to readers that fill after
/// the call.
enum class FileBytes { Chosen, Copied, InPlace };
void set_file_bytes(FileBytes how);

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

  /// True when the source is a device whose data never ends: a character
  /// device other than a terminal or /dev/null (/dev/zero, /dev/urandom).
  /// Files, pipes, sockets, terminals and /dev/null end.
  bool endless_device() const;

  /// The next byte (0..255), or End once the data has ended.
  int get() {
    for (;;) {
      if (pos_ == len_ && !fill()) return End;
      if (in_place_ && chunk_cut()) return End;
      const unsigned char byte = data_[pos_++];
      if (byte != Cr) {
        if (byte != EndOfText) return byte;
        end_of_text();
        return End;
      }
    }
  }

  /// Reads one line: its characters up to the next line feed, or up to the
  /// end of the data for a last line without one. Stores them one after
  /// another in `line` and then the line feed, but never more than
  /// `capacity` bytes in all (the rest of a long line is read and dropped);
  /// bytes of `line` after the stored ones may change too, never past
  /// `capacity`. Returns the line's length: its characters, the line feed
  /// not counted. `at_end` becomes true when the data ended on this line
  /// (then nothing follows the characters in `line`).
  std::size_t read_line(char* line, std::size_t capacity, bool& at_end);

  static constexpr std::size_t BufferSize = 512 * 1024;

  /// For a fast line loop (one that checks the bytes itself, as
  /// plain_lines in line_scan.h does): the data not yet read that the
  /// reader holds, as raw bytes of the source (carriage returns and 0x1A
  /// as they stand), followed by ScanSlack readable bytes, which are zero
  /// bytes unless the window's size is a multiple of 64 (a window of a
  /// file seen in place). The reader refills it once it is used up; it is
  /// empty at the end of the data.
  struct Window {
    const unsigned char* bytes;
    std::size_t size;
  };
  Window window() {
    if (pos_ == len_ && !fill()) return {buf_, 0};
    if (in_place_) return window_in_place();
    return {buf_ + pos_, len_ - pos_};
  }
  /// Takes the first `n` bytes of the window as read. They must end just
  /// after a line feed and hold no 0x1A: then reading goes on from the
  /// next line as read_line would.
  void take(std::size_t n) { pos_ += n; }

 private:
  // The reading of a large file in parts (dos_text_parts.h) asks where the
  // data lies, looks at its raw bytes and reads stretches of it.
  friend class PartReading;
  static constexpr std::uint64_t NoEnd = ~std::uint64_t{0};
  /// The data not yet read, as one stretch of a regular file or memory:
  /// `size` bytes from offset `start`. `known` is false for any other
  /// source (a pipe, a terminal, a device) and once reading has begun.
  struct Extent {
    bool known;
    std::uint64_t start, size;
  };
  Extent extent() const;
  /// Up to `n` raw bytes of the source (nothing dropped, nothing cut) from
  /// offset `at`, into `dst`; fewer at the end, none on a read error.
  /// Moves nothing: reading goes on where it was.
  std::size_t peek(std::uint64_t at, unsigned char* dst, std::size_t n) const;
  /// Reads the bytes of the source that `whole` reads from offset `from`
  /// up to and with the first line feed at or after offset `last_line`
  /// (the line that holds that byte), or on to the end when NoEnd, as a
  /// stream of their own; `whole` keeps its source and its place.
  void attach_range(const DosTextReader& whole, std::uint64_t from, std::uint64_t last_line);
  /// Reads nothing of the source that `whole` reads: the data ends at once.
  void attach_none(const DosTextReader& whole);
  /// True when the data ended before the end of the source or the range:
  /// at a 0x1A, on a read error, or in a file that ends before the range's
  /// last line feed.
  bool ended_early() const { return early_; }
  /// Ends the data here, once it has been read by readers of its parts:
  /// later reads give the end.
  void finish() {
    done_ = true;
    pos_ = len_ = 0;
    leave_chunk();
  }

  void reset(int fd, bool owned, const unsigned char* mem, std::size_t mem_size, std::size_t most_per_read);
  std::size_t fetch(unsigned char* dst);
  std::size_t within_range(const unsigned char* bytes, std::size_t n);
  bool fill();
  bool fill_in_place();
  void weigh();
  void copy_before_mapping_again();
  Window window_in_place();
  bool chunk_cut();
  void leave_chunk();
  void end_of_text();
  void close();

  // The source: a descriptor (read in turn, or with pread from offset_ for
  // a range) or memory.
  int fd_ = -1;
  bool owned_ = false;
  bool positioned_ = false;
  bool started_ = false;      // a byte has been asked for
  const unsigned char* mem_ = nullptr;
  std::size_t mem_size_ = 0;
  std::size_t most_per_read_ = BufferSize;
  std::uint64_t offset_ = 0;  // source offset of the next byte to fetch
  std::uint64_t end_ = NoEnd; // a range's end: the first line feed from this offset on
  bool range_done_ = false;   // ... has been read
  bool done_ = false;         // no more data: the end, 0x1A, a read error, the range's end
  bool early_ = false;        // ... and it came before the end of the source or range

  // The buffer holds the source's bytes as read; the carriage returns are
  // skipped as the data is taken out, and the scans that take it out stop
  // at the first 0x1A, where the data ends (end_of_text). It has room for
  // the scans' reads past its end (ScanSlack), zero after each fill.
  // data_ is the buffer, or the chunk of the file mapped in place.
  static constexpr std::size_t Slack = ScanSlack;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  unsigned char buf_[BufferSize + Slack];
  const unsigned char* data_ = buf_;

  // Taking a large file in place: the chunk, and what the reader has
  // measured of the two ways to choose between them (weigh): the time and
  // bytes of the last stretch of copies, the stretch being weighed, and
  // the block before.
  MappedChunk chunk_;
  bool in_place_ = false;        // data_ is the chunk
  bool place_checked_ = false;   // the source has been looked at
  bool may_map_ = false;         // ... and is a regular file that may be mapped
  std::uint64_t copy_ns_ = 0, copy_bytes_ = 0;
  std::uint64_t stretch_ns_ = 0, stretch_bytes_ = 0, last_bytes_ = 0;
  bool last_in_place_ = false;
  bool weighed_first_ = false;
  std::uint64_t copy_chunks_ = 8;            // chunks copied after a dear one
  std::uint64_t copies_before_mapping_ = 0;  // bytes to copy before mapping again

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
