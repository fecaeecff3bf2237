// The line scans under DosTextReader::read_line, from a stretch of the read
// buffer:
//
//   scan_*    the bytes up to the next line feed, with the carriage returns
//             among them counted (any length of line);
//   masks64   which of the next 64 bytes are line feeds and which carriage
//             returns, as two bit masks (the reader's fast path for a line
//             that lies whole within them).
//
// Vector versions where the processor has them, a portable one elsewhere;
// all give the same answers. line_scan_isa() is the one place where the
// processor's version is chosen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_text_bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dos {

/// What a scan of one stretch found.
struct Stretch {
  std::size_t length;    // bytes before the line feed, or all when none
  bool line_feed;        // a line feed ends the stretch
  std::size_t crs;       // carriage returns among the `length` bytes
  std::size_t first_cr;  // offset of the first of them, or `length`
};

/// Bit k set: byte k of a 64-byte group is a line feed / a carriage return.
struct ByteMasks {
  std::uint64_t lf;
  std::uint64_t cr;
};

/// Bytes a vector scan may read past the end of the stretch (never used).
inline constexpr std::size_t ScanSlack = 64;

/// The instruction sets a scan is built for.
enum class ScanIsa { Portable, Sse2, Avx2 };

/// The best this processor runs (Avx2, else Sse2 on every x86-64, else
/// Portable), found once.
ScanIsa line_scan_isa();

using LineScan = Stretch (*)(const unsigned char* s, std::size_t n);

/// The scan of line_scan_isa().
Stretch scan_line(const unsigned char* s, std::size_t n);

/// memchr-based scan for any processor.
Stretch scan_portable(const unsigned char* s, std::size_t n);
/// Masks of the 64 bytes at `s`, byte by byte, for any processor.
ByteMasks masks_portable(const unsigned char* s);

/// The same with the vector instructions every processor of this
/// architecture has (SSE2 on x86-64), so that the reader's fast path can be
/// taken inline into its caller without a choice per processor.
inline ByteMasks masks64(const unsigned char* s) {
#if defined(__x86_64__)
  const __m128i lf_v = _mm_set1_epi8(Lf), cr_v = _mm_set1_epi8(Cr);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
  auto mask = [&](__m128i v) {
    auto bits = [](__m128i x, __m128i y) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))));
    };
    return bits(a, v) | bits(b, v) << 16 | bits(c, v) << 32 | bits(d, v) << 48;
  };
  return {mask(lf_v), mask(cr_v)};
#else
  return masks_portable(s);
#endif
}

// The vector scans are defined here so that the reader's line loop can take
// them in: scan_sse2 reads 16 bytes a group (every x86-64 processor),
// scan_avx2 64 bytes a group (only where the processor has AVX2). Both may
// read up to ScanSlack bytes past `n`, and never look at them.
namespace line_scan_detail {

// Carriage returns are few (one a line in a DOS file): clearing the lowest
// set bit until none is left beats a generic population count.
inline std::size_t count_bits(std::uint64_t mask) {
  std::size_t n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// Folds one group's bit masks (bit k: byte k is an LF / a CR) into the scan
// so far; true when the group held the line feed that ends the stretch.
inline bool take_group(Stretch& st, std::size_t i, std::size_t n, std::size_t width, std::uint64_t lf,
                       std::uint64_t cr) {
  if (n - i < width) {
    std::uint64_t inside = (std::uint64_t{1} << (n - i)) - 1;  // bytes past the data are not looked at
    lf &= inside;
    cr &= inside;
  }
  if (lf != 0) {
    unsigned at = static_cast<unsigned>(__builtin_ctzll(lf));
    cr &= (std::uint64_t{1} << at) - 1;
    st.length = i + at;
    st.line_feed = true;
  }
  if (cr != 0 && st.crs == 0) st.first_cr = i + static_cast<unsigned>(__builtin_ctzll(cr));
  st.crs += count_bits(cr);
  return lf != 0;
}

}  // namespace line_scan_detail

#if defined(__x86_64__)
// 64 bytes a group where the processor has AVX2: most log lines end within
// the first group, so the loop rarely turns.
__attribute__((target("avx2"))) inline Stretch scan_avx2(const unsigned char* s, std::size_t n) {
  const __m256i lf_v = _mm256_set1_epi8(Lf), cr_v = _mm256_set1_epi8(Cr);
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    auto mask = [](__m256i a, __m256i b, __m256i v) __attribute__((target("avx2"))) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v))) |
             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v))))
                 << 32;
    };
    if (line_scan_detail::take_group(st, i, n, 64, mask(lo, hi, lf_v), mask(lo, hi, cr_v))) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

// 16 bytes a group with SSE2, which every x86-64 processor has.
inline Stretch scan_sse2(const unsigned char* s, std::size_t n) {
  const __m128i lf_v = _mm_set1_epi8(Lf), cr_v = _mm_set1_epi8(Cr);
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    std::uint64_t lf = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
    std::uint64_t cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)));
    if (line_scan_detail::take_group(st, i, n, 16, lf, cr)) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}
#endif

}  // namespace dos
