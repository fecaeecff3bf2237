// SPDX-License-Identifier: GPL-2.0-or-later
#include "line_scan.h"

#include <cstring>


namespace dos {

namespace {

// Bit k set for each of the first n bytes of a group (n below 64: the bytes
// past the stretch are not looked at).
inline std::uint64_t first_bytes(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

using scan_detail::masks_bytewise;

// Set bits, without the processor's population count, which not every
// x86-64 processor has (the compiler would call a library routine).
inline std::size_t bits_set_portable(std::uint64_t x) {
  x -= x >> 1 & 0x5555555555555555;
  x = (x & 0x3333333333333333) + (x >> 2 & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>(x * 0x0101010101010101 >> 56);
}

// The two scans, written once over the masks of one instruction set and
// taken whole into each version below (`masks` and `bits_set` are that
// version's).
template <typename Masks, typename BitsSet>
[[gnu::always_inline]] inline Stretch stretch_with(Masks masks, BitsSet bits_set, const unsigned char* s,
                                                   std::size_t n) {
  Stretch st{n, false, false, 0, n};
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks(s + i);
    const std::uint64_t inside = first_bytes(n - i);
    const std::uint64_t lf = m.lf & inside, eot = m.eot & inside;
    std::uint64_t cr = m.cr & inside;
    if ((lf | eot) != 0) {
      // The line feed or the 0x1A that comes first ends the stretch.
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(lf | eot));
      cr &= (std::uint64_t{1} << at) - 1;
      st.length = i + at;
      st.line_feed = (lf >> at & 1) != 0;
      st.end_of_text = !st.line_feed;
    }
    if (cr != 0 && st.crs == 0) st.first_cr = i + static_cast<unsigned>(__builtin_ctzll(cr));
    st.crs += bits_set(cr);
    if ((lf | eot) != 0) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

// Writes to `at` from at[count] on the offsets i + k of the bits k set in
// `lf`, the line feeds of the group at offset i; returns the new count. Two
// offsets are written whatever the mask holds (a group of a log holds one or
// two line feeds), the rest one by one.
template <typename BitsSet>
[[gnu::always_inline]] inline std::size_t list_line_feeds(std::uint16_t* at, std::size_t count, std::size_t i,
                                                          std::uint64_t lf, BitsSet bits_set) {
  constexpr std::uint64_t Top = std::uint64_t{1} << 63;
  const std::size_t here = count;
  count += bits_set(lf);
  at[here] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | Top)));
  lf &= lf - 1;
  at[here + 1] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | Top)));
  lf &= lf - 1;
  for (std::size_t k = here + 2; lf != 0; ++k, lf &= lf - 1) {
    at[k] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf)));
  }
  return count;
}

template <typename Masks, typename BitsSet>
[[gnu::always_inline]] inline LineIndex index_with(Masks masks, BitsSet bits_set, const unsigned char* s,
                                                   std::size_t n, std::uint16_t* at) {
  std::size_t count = 0;
  // In CR LF text the carriage returns, moved one byte on, are exactly the
  // line feeds; `carry` takes a CR in a group's last byte to the next group.
  std::uint64_t not_cr_lf = 0, crs = 0, carry = 0, eots = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks(s + i);
    std::uint64_t lf = m.lf, cr = m.cr;
    if (n - i < 64) {
      const std::uint64_t inside = first_bytes(n - i);
      lf &= inside;
      cr &= inside;
      not_cr_lf |= ((cr << 1 | carry) ^ lf) & inside;
      eots |= m.eot & inside;
    } else {
      not_cr_lf |= (cr << 1 | carry) ^ lf;
      eots |= m.eot;
    }
    crs |= cr;
    carry = cr >> 63;
    count = list_line_feeds(at, count, i, lf, bits_set);
  }
  if (eots != 0) return {0, 0};
  if (crs == 0) return {count, 0};
  if (not_cr_lf == 0) return {count, 1};
  return {0, 0};
}

Stretch stretch_bytewise(const unsigned char* s, std::size_t n) {
  return stretch_with(masks_bytewise, bits_set_portable, s, n);
}
LineIndex index_bytewise(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return index_with(masks_bytewise, bits_set_portable, s, n, at);
}

#if defined(__x86_64__)
// SSE2: every x86-64 processor has it.
using scan_detail::masks_sse2;
Stretch stretch_sse2(const unsigned char* s, std::size_t n) {
  return stretch_with(masks_sse2, bits_set_portable, s, n);
}
LineIndex index_sse2(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return index_with(masks_sse2, bits_set_portable, s, n, at);
}

// AVX2, with the population count that every AVX2 processor has.
#define QUORVANE_AVX2 __attribute__((target("avx2,popcnt,bmi")))
QUORVANE_AVX2 inline ByteMasks masks_avx2_inline(const unsigned char* s) { return scan_detail::masks_avx2(s); }
QUORVANE_AVX2 ByteMasks masks_avx2(const unsigned char* s) { return masks_avx2_inline(s); }
QUORVANE_AVX2 Stretch stretch_avx2(const unsigned char* s, std::size_t n) {
  return stretch_with([](const unsigned char* p) QUORVANE_AVX2 { return masks_avx2_inline(p); },
                      [](std::uint64_t x) QUORVANE_AVX2 { return static_cast<std::size_t>(__builtin_popcountll(x)); },
                      s, n);
}
// The bytes before those of `v` (32 of them), the last one of `before`
// first.
QUORVANE_AVX2 inline __m256i back_one(__m256i v, __m256i before) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 15);
}
QUORVANE_AVX2 inline std::uint64_t bits64(__m256i lo, __m256i hi) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}
// Bytes of `v` that break CR LF text: a line feed whose byte before is no
// carriage return, a byte after a carriage return that is no line feed (`lf`
// the line feeds of `v`, `back` the bytes one place before those of `v`), a
// 0x1A.
QUORVANE_AVX2 inline __m256i not_cr_lf(__m256i v, __m256i lf, __m256i back) {
  const __m256i after_cr = _mm256_cmpeq_epi8(back, _mm256_set1_epi8(static_cast<char>(Cr)));
  return _mm256_or_si256(_mm256_xor_si256(after_cr, lf),
                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(EndOfText))));
}

// The same rule as index_with, the CR LF test kept in vector registers (no
// carriage return stands before the window); only the line feeds leave them
// as a mask. A window that fails it is LF text when it holds no carriage
// return and no 0x1A.
QUORVANE_AVX2 LineIndex index_avx2(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  const __m256i lfs = _mm256_set1_epi8(static_cast<char>(Lf));
  auto popcount = [](std::uint64_t x) QUORVANE_AVX2 { return static_cast<std::size_t>(__builtin_popcountll(x)); };
  std::size_t count = 0;
  __m256i bad = _mm256_setzero_si256(), before = _mm256_setzero_si256();
  std::uint64_t bad_tail = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    // The bytes one place back: loaded again from one byte before, but for
    // the first group, whose first byte has none before it in the window.
    const __m256i back_lo =
        i == 0 ? back_one(lo, before) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i - 1));
    const __m256i back_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 31));
    const __m256i lf_lo = _mm256_cmpeq_epi8(lo, lfs), lf_hi = _mm256_cmpeq_epi8(hi, lfs);
    const __m256i wrong_lo = not_cr_lf(lo, lf_lo, back_lo), wrong_hi = not_cr_lf(hi, lf_hi, back_hi);
    std::uint64_t lf = bits64(lf_lo, lf_hi);
    if (n - i < 64) {
      const std::uint64_t inside = first_bytes(n - i);
      lf &= inside;
      bad_tail = bits64(wrong_lo, wrong_hi) & inside;
    } else {
      bad = _mm256_or_si256(bad, _mm256_or_si256(wrong_lo, wrong_hi));
    }
    count = list_line_feeds(at, count, i, lf, popcount);
  }
  if (bad_tail == 0 && _mm256_testz_si256(bad, bad)) return {count, 1};
  if (std::memchr(s, Cr, n) == nullptr && std::memchr(s, EndOfText, n) == nullptr) return {count, 0};
  return {0, 0};
}
#undef QUORVANE_AVX2

// AVX-512 (byte compares into mask registers): the masks of a group in one
// load and three compares, the scans as the byte-by-byte rule gives them.
#define QUORVANE_AVX512 __attribute__((target("avx512f,avx512bw,popcnt,bmi")))
QUORVANE_AVX512 inline ByteMasks masks_avx512_inline(const unsigned char* s) {
  const __m512i v = _mm512_loadu_si512(s);
  return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(Lf))),
          _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(Cr))),
          _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(EndOfText)))};
}
QUORVANE_AVX512 ByteMasks masks_avx512(const unsigned char* s) { return masks_avx512_inline(s); }
QUORVANE_AVX512 Stretch stretch_avx512(const unsigned char* s, std::size_t n) {
  return stretch_with([](const unsigned char* p) QUORVANE_AVX512 { return masks_avx512_inline(p); },
                      [](std::uint64_t x) QUORVANE_AVX512 { return static_cast<std::size_t>(__builtin_popcountll(x)); },
                      s, n);
}
QUORVANE_AVX512 LineIndex index_avx512(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return index_with([](const unsigned char* p) QUORVANE_AVX512 { return masks_avx512_inline(p); },
                    [](std::uint64_t x) QUORVANE_AVX512 { return static_cast<std::size_t>(__builtin_popcountll(x)); },
                    s, n, at);
}
#undef QUORVANE_AVX512
#endif

}  // namespace

const LineScans* all_line_scans(std::size_t& count) {
  static const LineScans all[] = {
      {"bytewise", ScanLevel::Bytewise, masks_bytewise, stretch_bytewise, index_bytewise},
#if defined(__x86_64__)
      {"sse2", ScanLevel::Sse2, masks_sse2, stretch_sse2, index_sse2},
      {"avx2", ScanLevel::Avx2, masks_avx2, stretch_avx2, index_avx2},
      {"avx512", ScanLevel::Avx512, masks_avx512, stretch_avx512, index_avx512},
#endif
  };
  count = sizeof all / sizeof all[0];
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the run-time support's own constructors
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  // Each version a processor runs only with the one before it.
  if (!(avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))) --count;
  if (!avx2) --count;
#endif
  return all;
}

const LineScans& line_scans() {
  static const LineScans& best = [] () -> const LineScans& {
    std::size_t count = 0;
    const LineScans* all = all_line_scans(count);
    return all[count - 1];
  }();
  return best;
}

}  // namespace dos
