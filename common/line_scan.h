// The byte scans under DosTextReader::read_line, over a stretch of the read
// buffer:
//
//   masks64       which of the next 64 bytes are line feeds, carriage
//                 returns and 0x1A, as three bit masks: the one place where
//                 vector instructions are used (SSE2, which every x86-64
//                 processor has, chosen when the code is compiled; a byte
//                 loop elsewhere);
//   scan_stretch  the bytes up to the next line feed, with the carriage
//                 returns among them counted (any length of line);
//   index_lines   the line feeds of a window of plain DOS text, where every
//                 line's length follows from where its line feed stands.
//
// Every scan may read up to ScanSlack bytes past the stretch it is given and
// never looks at them: the caller's buffer has that much room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_text_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dos {

/// Bytes a scan may read past the end of its stretch (never used).
inline constexpr std::size_t ScanSlack = 64;

/// Bit k set: byte k of a 64-byte group is a line feed / a carriage return
/// / 0x1A.
struct ByteMasks {
  std::uint64_t lf;
  std::uint64_t cr;
  std::uint64_t eot;
};

/// The masks of the 64 bytes at `s`, byte by byte (any processor; the
/// reference for masks64).
ByteMasks masks_bytewise(const unsigned char* s);

/// The masks of the 64 bytes at `s`.
inline ByteMasks masks64(const unsigned char* s) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
  auto mask = [&](unsigned char byte) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(byte));
    auto bits = [&](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v))));
    };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
  };
  return {mask(Lf), mask(Cr), mask(EndOfText)};
#else
  return masks_bytewise(s);
#endif
}

/// What a scan of one stretch found.
struct Stretch {
  std::size_t length;    // bytes before the line feed, or all when none
  bool line_feed;        // a line feed ends the stretch
  std::size_t crs;       // carriage returns among the `length` bytes
  std::size_t first_cr;  // offset of the first of them, or `length`
};

/// The `n` bytes at `s` up to the first line feed.
Stretch scan_stretch(const unsigned char* s, std::size_t n);

/// The most bytes index_lines looks at: a window. Offsets in it fit 16 bits.
inline constexpr std::size_t WindowBytes = 8 * 1024;

/// A window of plain DOS text indexed by index_lines.
struct LineIndex {
  /// Line feeds found; 0 when the window is not plain (or holds none).
  std::size_t count;
  /// Carriage returns before each line feed: 1 in CR LF text, 0 in LF text.
  std::size_t cr_before_lf;
};

/// Writes to `at` the offsets of the line feeds among the `n` bytes at `s`
/// (n at most WindowBytes; `at` has room for n + 2, of which those past
/// the count may change) when those bytes are plain
/// DOS text: no 0x1A and either every line feed preceded by a carriage
/// return and no other carriage return (one may end the window: the first
/// half of a CR LF), or no carriage return at all. Then each line that ends
/// at one of those line feeds has exactly `length` characters after carriage
/// returns are dropped, where length = raw length - cr_before_lf. Otherwise
/// returns a count of 0 and the caller reads the window the general way.
LineIndex index_lines(const unsigned char* s, std::size_t n, std::uint16_t* at);

}  // namespace dos
