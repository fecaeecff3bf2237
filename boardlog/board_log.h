// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-log: a board's own records turned into quorvane's activity log.
//
// The log it writes is the one quorvane counts: one record line per
// download, upload and message post, each line ended by CR LF,
//
//   characters  1-8    the date, as "12/25/26", where the source has it
//               10-17  the time, as "21:07:44", or "21:07   " where the
//                      source gives minutes
//               19-20  the node, two digits, where the source has it
//               22-26  the event field: "Downl", "Uploa" or "Poste"
//                      (quorvane's record words, from stats/tally.cpp)
//               28-    the source's own line, cut to fit
//
// every line at least RecordLength (33) characters and at most
// MaxRecordLength (79), so that quorvane reads each whole into its 80-byte
// line buffer. Blanks stand where the source gives no date, time or node.
//
// Source lines are read whole whatever their length, but only their first
// KeptBytes are kept: the memory in use never grows with a file or a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace boardlog {

/// The longest record line written, its CR LF not counted: quorvane's line
/// buffer holds 79 characters and the line feed.
inline constexpr std::size_t MaxRecordLength = 79;
/// The first bytes of a source line that are kept and examined.
inline constexpr std::size_t KeptBytes = 128;

/// What one source line was.
enum class LineKind {
  Blank,    // an empty line, which the board writes too
  Other,    // a line of the format that is no download, upload or post
  Record,   // a download, upload or post: a record line was made
  Foreign,  // not a line of the format: skipped
};

/// The events quorvane counts.
enum class Event { Download, Upload, Post };

/// The date, time and node that the record lines carry, as the characters
/// 1 to 21 of a record line; blank until the source gives them.
struct Stamp {
  char text[21];
  Stamp() { clear(); }
  void clear();
};

/// Writes the record line for `event` into `out` (room for MaxRecordLength
/// bytes): `stamp`, the event word, a blank, and the first bytes of
/// `source` (its CRs, line feeds and 0x1A bytes, which would change how
/// quorvane reads the line, as blanks), padded with blanks to RecordLength characters.
/// Returns its length, the CR LF not counted.
std::size_t make_record(char* out, const Stamp& stamp, Event event, const char* source, std::size_t size);

/// One board's format: given each source line in turn (its first `kept`
/// bytes, at most KeptBytes, and its whole `length`, CR LF taken off),
/// tells what it was and, for a record, writes the record line.
class Format {
 public:
  virtual ~Format() = default;
  /// A new source file begins.
  virtual void begin_file() {}
  /// Classifies one line; for LineKind::Record, writes the record line into
  /// `out` (MaxRecordLength bytes) and its length into `out_length`.
  virtual LineKind line(const char* chars, std::size_t kept, std::size_t length, char* out,
                        std::size_t& out_length) = 0;
};

/// Synchronet's daily caller log (data/logs/MMDDYY.log), synchronet.cpp.
/// (ENiGMA½'s records are rows of a database: enigma.h.)
class SynchronetFormat : public Format {
 public:
  void begin_file() override { call_.clear(); }
  LineKind line(const char* chars, std::size_t kept, std::size_t length, char* out,
                std::size_t& out_length) override;

 private:
  Stamp call_;  // the date, time and node of the call now being logged
};

/// The name of Synchronet's caller log for the local date of `when`, as the
/// board writes it: "MMDDYY.log".
std::string synchronet_log_name(std::int64_t when);

/// Splits bytes into lines, block after block, as they come: a line is the
/// bytes up to a line feed, or the bytes after the last one; one CR before
/// its line feed is taken off. Hands `each(chars, kept, length)` every line:
/// its first `kept` bytes (at most KeptBytes) and its `length`.
class LineSplitter {
 public:
  template <typename Each>
  void feed(const char* data, std::size_t size, Each&& each);
  /// The end of the data: the last line, if it has no line feed.
  template <typename Each>
  void finish(Each&& each);

 private:
  template <typename Each>
  void emit(const char* chars, std::size_t kept, std::size_t length, char last, Each& each);
  void keep(const char* data, std::size_t size);

  char kept_[KeptBytes];
  std::size_t kept_size_ = 0;  // bytes of the line in kept_
  std::size_t length_ = 0;     // bytes of the line so far
  char last_ = 0;              // its last byte so far
};

/// Counts of one conversion.
struct Tally {
  long lines = 0, skipped = 0, blank = 0;
  long downloads = 0, uploads = 0, posts = 0;
  /// True when the source holds lines but none of the format.
  bool foreign() const { return lines > 0 && skipped == lines - blank && skipped > 0; }
};

// ---- the splitter's work, inline for the speed of reading

inline void LineSplitter::keep(const char* data, std::size_t size) {
  const std::size_t room = KeptBytes - kept_size_;
  const std::size_t n = size < room ? size : room;
  for (std::size_t i = 0; i < n; ++i) kept_[kept_size_ + i] = data[i];
  kept_size_ += n;
}

template <typename Each>
void LineSplitter::emit(const char* chars, std::size_t kept, std::size_t length, char last, Each& each) {
  if (length > 0 && last == '\r') {
    --length;
    if (kept > length) kept = length;
  }
  each(chars, kept, length);
}

template <typename Each>
void LineSplitter::feed(const char* data, std::size_t size, Each&& each) {
  const char* end = data + size;
  while (data < end) {
    const auto size_left = static_cast<std::size_t>(end - data);
    const char* lf = static_cast<const char*>(__builtin_memchr(data, '\n', size_left));
    if (!lf) {
      keep(data, size_left);
      length_ += size_left;
      last_ = end[-1];
      return;
    }
    const auto piece = static_cast<std::size_t>(lf - data);
    if (length_ == 0) {
      // A whole line inside the block: handed over where it stands.
      emit(data, piece < KeptBytes ? piece : KeptBytes, piece, piece ? lf[-1] : 0, each);
    } else {
      keep(data, piece);
      length_ += piece;
      if (piece) last_ = lf[-1];
      emit(kept_, kept_size_, length_, last_, each);
      kept_size_ = length_ = 0;
    }
    data = lf + 1;
  }
}

template <typename Each>
void LineSplitter::finish(Each&& each) {
  if (length_ > 0) emit(kept_, kept_size_, length_, last_, each);
  kept_size_ = length_ = 0;
}

/// Feeds every line of `splitter`'s output to `format`, counting in `tally`
/// and handing each record line to `put(line, length)`.
template <typename Put>
struct Converter {
  Format& format;
  Tally& tally;
  Put& put;
  void operator()(const char* chars, std::size_t kept, std::size_t length) {
    char out[MaxRecordLength];
    std::size_t out_length = 0;
    ++tally.lines;
    switch (format.line(chars, kept, length, out, out_length)) {
      case LineKind::Blank: ++tally.blank; break;
      case LineKind::Foreign: ++tally.skipped; break;
      case LineKind::Other: break;
      case LineKind::Record:
        switch (out[21]) {
          case 'D': ++tally.downloads; break;
          case 'U': ++tally.uploads; break;
          default: ++tally.posts; break;
        }
        put(out, out_length);
        break;
    }
  }
};

/// Converts all of `data` (one source file in memory) with `format`; the
/// record lines, CR LF ended, are appended to `log`. For tests and fuzzing.
Tally convert_memory(Format& format, const char* data, std::size_t size, std::string& log);

}  // namespace boardlog
