// SPDX-License-Identifier: GPL-2.0-or-later
#include "line_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dos {

namespace {

// Bit k set for each of the first n bytes of a group (n below 64: the bytes
// past the stretch are not looked at).
inline std::uint64_t first_bytes(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

ByteMasks masks_bytewise(const unsigned char* s) {
  ByteMasks m{0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    m.lf |= static_cast<std::uint64_t>(s[k] == Lf) << k;
    m.cr |= static_cast<std::uint64_t>(s[k] == Cr) << k;
  }
  return m;
}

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
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks(s + i);
    const std::uint64_t inside = first_bytes(n - i);
    const std::uint64_t lf = m.lf & inside;
    std::uint64_t cr = m.cr & inside;
    if (lf != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(lf));
      cr &= (std::uint64_t{1} << at) - 1;
      st.length = i + at;
      st.line_feed = true;
    }
    if (cr != 0 && st.crs == 0) st.first_cr = i + static_cast<unsigned>(__builtin_ctzll(cr));
    st.crs += bits_set(cr);
    if (lf != 0) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

template <typename Masks, typename BitsSet>
[[gnu::always_inline]] inline LineIndex index_with(Masks masks, BitsSet bits_set, const unsigned char* s,
                                                   std::size_t n, std::uint16_t* at) {
  constexpr std::uint64_t Top = std::uint64_t{1} << 63;
  std::size_t count = 0;
  // In CR LF text the carriage returns, moved one byte on, are exactly the
  // line feeds; `carry` takes a CR in a group's last byte to the next group.
  std::uint64_t not_cr_lf = 0, crs = 0, carry = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks(s + i);
    std::uint64_t lf = m.lf, cr = m.cr;
    if (n - i < 64) {
      const std::uint64_t inside = first_bytes(n - i);
      lf &= inside;
      cr &= inside;
      not_cr_lf |= ((cr << 1 | carry) ^ lf) & inside;
    } else {
      not_cr_lf |= (cr << 1 | carry) ^ lf;
    }
    crs |= cr;
    carry = cr >> 63;
    // Two offsets written whatever the mask holds (a group of a log holds
    // one or two line feeds), the rest one by one.
    const std::size_t here = count;
    count += bits_set(lf);
    at[here] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | Top)));
    lf &= lf - 1;
    at[here + 1] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | Top)));
    lf &= lf - 1;
    for (std::size_t k = here + 2; lf != 0; ++k, lf &= lf - 1) {
      at[k] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf)));
    }
  }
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
ByteMasks masks_sse2(const unsigned char* s) {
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
  return {mask(static_cast<char>(Lf)), mask(static_cast<char>(Cr))};
}
Stretch stretch_sse2(const unsigned char* s, std::size_t n) {
  return stretch_with(masks_sse2, bits_set_portable, s, n);
}
LineIndex index_sse2(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return index_with(masks_sse2, bits_set_portable, s, n, at);
}

// AVX2, with the population count that every AVX2 processor has.
#define QUORVANE_AVX2 __attribute__((target("avx2,popcnt,bmi")))
QUORVANE_AVX2 inline ByteMasks masks_avx2_inline(const unsigned char* s) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
  auto mask = [&](char byte) QUORVANE_AVX2 {
    const __m256i v = _mm256_set1_epi8(byte);
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v))))
               << 32;
  };
  return {mask(static_cast<char>(Lf)), mask(static_cast<char>(Cr))};
}
QUORVANE_AVX2 ByteMasks masks_avx2(const unsigned char* s) { return masks_avx2_inline(s); }
QUORVANE_AVX2 Stretch stretch_avx2(const unsigned char* s, std::size_t n) {
  return stretch_with([](const unsigned char* p) QUORVANE_AVX2 { return masks_avx2_inline(p); },
                      [](std::uint64_t x) QUORVANE_AVX2 { return static_cast<std::size_t>(__builtin_popcountll(x)); },
                      s, n);
}
QUORVANE_AVX2 LineIndex index_avx2(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  return index_with([](const unsigned char* p) QUORVANE_AVX2 { return masks_avx2_inline(p); },
                    [](std::uint64_t x) QUORVANE_AVX2 { return static_cast<std::size_t>(__builtin_popcountll(x)); },
                    s, n, at);
}
#undef QUORVANE_AVX2
#endif

}  // namespace

const LineScans* all_line_scans(std::size_t& count) {
  static const LineScans all[] = {
      {"bytewise", masks_bytewise, stretch_bytewise, index_bytewise},
#if defined(__x86_64__)
      {"sse2", masks_sse2, stretch_sse2, index_sse2},
      {"avx2", masks_avx2, stretch_avx2, index_avx2},
#endif
  };
  count = sizeof all / sizeof all[0];
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the run-time support's own constructors
  if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))) --count;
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
