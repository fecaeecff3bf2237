// SPDX-License-Identifier: GPL-2.0-or-later
// The byte scans under DosTextReader::read_line, over a stretch of the read
// buffer:
//
//   scan_stretch  the bytes up to the next line feed or 0x1A, with the
//                 carriage returns among them counted (any length of line);
//   index_lines   the line feeds of a window of plain DOS text, where every
//                 line's length follows from where its line feed stands.
//
// Both look at 64 bytes at a time through three bit masks, of the line
// feeds, the carriage returns and the 0x1A bytes among them (masks64), so
// that the data's end is found in the same pass as the lines. Each comes in one
// version a processor may run (AVX2, SSE2 on every x86-64 processor, and a
// byte-by-byte one for any processor); line_scans() chooses, once, the
// best this processor runs, and is the one place that does.
//
// Every scan may read up to ScanSlack bytes past the stretch it is given and
// never looks at them: the caller's buffer has that much room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_text_bytes.h"

namespace dos {

/// Bytes a scan may read past the end of its stretch (never used).
inline constexpr std::size_t ScanSlack = 64;

/// Bit k set: byte k of a 64-byte group is a line feed / a carriage return
/// / a 0x1A.
struct ByteMasks {
  std::uint64_t lf;
  std::uint64_t cr;
  std::uint64_t eot;
};

/// What a scan of one stretch found.
struct Stretch {
  std::size_t length;    // bytes before the line feed or the 0x1A, or all when neither
  bool line_feed;        // a line feed ends the stretch
  bool end_of_text;      // a 0x1A ends it (and the data)
  std::size_t crs;       // carriage returns among the `length` bytes
  std::size_t first_cr;  // offset of the first of them, or `length`
};

/// The most bytes index_lines looks at: a window. Offsets in it fit 16 bits.
inline constexpr std::size_t WindowBytes = 16 * 1024;

/// A window of plain DOS text indexed by index_lines.
struct LineIndex {
  /// Line feeds found; 0 when the window is not plain (or holds none).
  std::size_t count;
  /// Carriage returns before each line feed: 1 in CR LF text, 0 in LF text.
  std::size_t cr_before_lf;
};

/// Writes to `at` the offsets of the line feeds among the `n` bytes at `s`
/// (n at most WindowBytes; `at` has room for n + 2, of which those past
/// the count may change) when those bytes are plain DOS text: no 0x1A, and
/// either every line feed preceded by a carriage return and no other
/// carriage return (one may end the window: the first half of a CR LF), or
/// no carriage return at all. Then each line that ends at one of those line
/// feeds has exactly length = raw length - cr_before_lf characters once
/// carriage returns are dropped. Otherwise returns a count of 0 and the
/// caller reads the window the general way.
using IndexLines = LineIndex (*)(const unsigned char* s, std::size_t n, std::uint16_t* at);
/// The masks of the 64 bytes at `s`.
using Masks64 = ByteMasks (*)(const unsigned char* s);
/// The `n` bytes at `s` up to the first line feed or 0x1A.
using ScanStretch = Stretch (*)(const unsigned char* s, std::size_t n);

/// One version of the scans, for one instruction set.
struct LineScans {
  const char* name;
  Masks64 masks64;
  ScanStretch scan_stretch;
  IndexLines index_lines;
};

/// The best version this processor runs, chosen on the first call.
const LineScans& line_scans();
/// Every version this processor runs (for the tests), the byte-by-byte
/// one first; `count` becomes their number.
const LineScans* all_line_scans(std::size_t& count);

inline Stretch scan_stretch(const unsigned char* s, std::size_t n) { return line_scans().scan_stretch(s, n); }
inline LineIndex index_lines(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return line_scans().index_lines(s, n, at);
}

}  // namespace dos
