// SPDX-License-Identifier: GPL-2.0-or-later
// The byte scans under DosTextReader::read_line, over a stretch of the read
// buffer:
//
//   scan_stretch  the bytes up to the next line feed or 0x1A, with the
//                 carriage returns among them counted (any length of line);
//   index_lines   the line feeds of a window of plain DOS text, where every
//                 line's length follows from where its line feed stands;
//   plain_lines   the lines of plain DOS text handed to the caller's use of
//                 each (a template, so that the use is compiled into the
//                 loop): the fast line loop's scan, over index_lines.
//
// Both look at 64 bytes at a time through three bit masks, of the line
// feeds, the carriage returns and the 0x1A bytes among them (masks64), so
// that the data's end is found in the same pass as the lines. Each comes in one
// version a processor may run (AVX-512, AVX2, SSE2 on every x86-64
// processor, and a byte-by-byte one for any processor); line_scans() chooses, once, the
// best this processor runs, and is the one place that does.
//
// Every scan may read up to ScanSlack bytes past the stretch it is given and
// never looks at them: the caller's buffer has that much room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_text_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

/// The instruction sets the scans come in, each a superset of the one before.
enum class ScanLevel { Bytewise, Sse2, Avx2, Avx512 };

/// One version of the scans, for one instruction set.
struct LineScans {
  const char* name;
  ScanLevel level;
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

namespace scan_detail {

inline ByteMasks masks_bytewise(const unsigned char* s) {
  ByteMasks m{0, 0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    m.lf |= static_cast<std::uint64_t>(s[k] == Lf) << k;
    m.cr |= static_cast<std::uint64_t>(s[k] == Cr) << k;
    m.eot |= static_cast<std::uint64_t>(s[k] == EndOfText) << k;
  }
  return m;
}

#if defined(__x86_64__)
inline ByteMasks masks_sse2(const unsigned char* s) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
  auto mask = [&](char byte) {
    const __m128i v = _mm_set1_epi8(byte);
    auto bits = [&](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v))));
    };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
  };
  return {mask(static_cast<char>(Lf)), mask(static_cast<char>(Cr)), mask(static_cast<char>(EndOfText))};
}

[[gnu::target("avx2")]] inline ByteMasks masks_avx2(const unsigned char* s) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
  auto mask = [&](char byte) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_set1_epi8(byte);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v))))
               << 32;
  };
  return {mask(static_cast<char>(Lf)), mask(static_cast<char>(Cr)), mask(static_cast<char>(EndOfText))};
}
#endif

// plain_lines over the masks of one instruction set.
template <typename Masks, typename Each>
[[gnu::always_inline]] inline std::size_t plain_lines_with(Masks masks, const unsigned char* s, std::size_t n,
                                                           std::size_t cr_before_lf, Each& each) {
  std::size_t start = 0;    // where the line being scanned begins
  std::uint64_t carry = 0;  // a carriage return in the last byte of the group before
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks(s + i);
    const std::uint64_t inside = n - i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - i)) - 1;
    std::uint64_t lf = m.lf & inside;
    const std::uint64_t cr = m.cr & inside;
    // The bytes that break the rule: a 0x1A; in CR LF text a line feed
    // with no carriage return before it, or a byte after a carriage
    // return that is no line feed; in LF text any carriage return.
    const std::uint64_t wrong =
        (m.eot & inside) | (cr_before_lf != 0 ? ((cr << 1 | carry) ^ lf) & inside : cr);
    if (wrong != 0) lf &= (std::uint64_t{1} << __builtin_ctzll(wrong)) - 1;  // the lines before it are plain
    carry = cr >> 63;
    for (; lf != 0; lf &= lf - 1) {
      const std::size_t at = i + static_cast<unsigned>(__builtin_ctzll(lf));
      if (!each(s + start, at - start - cr_before_lf)) return at + 1;
      start = at + 1;
    }
    if (wrong != 0) break;
  }
  return start;
}

}  // namespace scan_detail

/// Hands each line of the `n` bytes at `s` that is plain DOS text to
/// `each(chars, length)`, in order, and returns the bytes taken: up to just
/// after the last line feed handed over. A line is plain when it holds no
/// 0x1A and, with `cr_before_lf` 1, its line feed has a carriage return
/// before it and no other carriage return stands in it; with `cr_before_lf`
/// 0, no carriage return at all. Then its length is its raw length less
/// `cr_before_lf`, and `chars` is its raw first byte. The scan stops at
/// the first line that is not plain (or has no line feed among the `n`
/// bytes), or after the line for which `each` returns false. Reads up to
/// ScanSlack bytes past the `n`; `zero_after` says that those are zero
/// bytes (as after a reader's window), which spares the last group a mask
/// of its own. `version` chooses the instruction set.
#if defined(__x86_64__)
namespace scan_detail {
// The AVX-512 scan in one pass: each group's masks from one load, the
// lines of a group handed over at once. The bytes past the `n` are no line
// feed, carriage return or 0x1A (zero bytes, say), so that the last group
// needs no mask of its own.
template <std::size_t CrBeforeLf, typename Each>
__attribute__((target("avx512f,avx512bw,popcnt,bmi"))) std::size_t plain_lines_avx512(const unsigned char* s,
                                                                                      std::size_t n, Each& each) {
  const __m512i lfs = _mm512_set1_epi8(static_cast<char>(Lf)), crs = _mm512_set1_epi8(static_cast<char>(Cr)),
                eots = _mm512_set1_epi8(static_cast<char>(EndOfText));
  std::size_t start = 0;    // where the line being scanned begins
  std::uint64_t carry = 0;  // a carriage return in the last byte of the group before
  for (std::size_t i = 0; i < n; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, lfs);
    const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, crs);
    // The bytes that break the rule, as in plain_lines_with.
    const std::uint64_t wrong =
        _mm512_cmpeq_epi8_mask(v, eots) | (CrBeforeLf != 0 ? (cr << 1 | carry) ^ lf : cr);
    carry = cr >> 63;
    if (wrong != 0) lf &= (std::uint64_t{1} << __builtin_ctzll(wrong)) - 1;  // the lines before it are plain
    for (; lf != 0; lf &= lf - 1) {
      const std::size_t at = i + static_cast<unsigned>(__builtin_ctzll(lf));
      if (!each(s + start, at - start - CrBeforeLf)) return at + 1;
      start = at + 1;
    }
    if (wrong != 0) break;
  }
  return start;
}
}  // namespace scan_detail
#endif

template <typename Each>
std::size_t plain_lines(const unsigned char* s, std::size_t n, std::size_t cr_before_lf, Each& each,
                        bool zero_after = false, const LineScans& version = line_scans()) {
#if defined(__x86_64__)
  if (version.level == ScanLevel::Avx512 && zero_after) {
    return cr_before_lf != 0 ? scan_detail::plain_lines_avx512<1>(s, n, each)
                             : scan_detail::plain_lines_avx512<0>(s, n, each);
  }
#endif
  // A window at a time through index_lines, whose one pass checks the rule
  // for the whole window; a window that breaks it (or is of the other kind
  // of text) is scanned group by group to the first line that breaks it.
  std::size_t start = 0;
  while (start < n) {
    const std::size_t m = n - start < WindowBytes ? n - start : WindowBytes;
    std::uint16_t at[WindowBytes + 2];
    const LineIndex index = version.index_lines(s + start, m, at);
    if (index.count == 0 || index.cr_before_lf != cr_before_lf) break;
    std::size_t line = start;
    for (std::size_t k = 0; k < index.count; ++k) {
      const std::size_t lf = start + at[k];
      if (!each(s + line, lf - line - cr_before_lf)) return lf + 1;
      line = lf + 1;
    }
    start = line;
  }
  if (start >= n) return start;
  const unsigned char* rest = s + start;
#if defined(__x86_64__)
  if (version.level >= ScanLevel::Avx2) {
    auto avx2 = [&]() __attribute__((target("avx2"))) {
      return scan_detail::plain_lines_with([](const unsigned char* p) __attribute__((target("avx2"))) {
        return scan_detail::masks_avx2(p);
      }, rest, n - start, cr_before_lf, each);
    };
    return start + avx2();
  }
  if (version.level == ScanLevel::Sse2) {
    return start + scan_detail::plain_lines_with(scan_detail::masks_sse2, rest, n - start, cr_before_lf, each);
  }
#endif
  return start + scan_detail::plain_lines_with(scan_detail::masks_bytewise, rest, n - start, cr_before_lf, each);
}

}  // namespace dos
