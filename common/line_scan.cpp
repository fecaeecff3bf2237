#include "line_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dos {

namespace {

constexpr unsigned char Cr = 0x0D;
constexpr unsigned char Lf = 0x0A;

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

}  // namespace

#if defined(__x86_64__)
// 64 bytes a group where the processor has AVX2: most log lines end within
// the first group, so the loop rarely turns.
__attribute__((target("avx2"))) Stretch scan_avx2(const unsigned char* s, std::size_t n) {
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
    if (take_group(st, i, n, 64, mask(lo, hi, lf_v), mask(lo, hi, cr_v))) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}

// 16 bytes a group with SSE2, which every x86-64 processor has.
Stretch scan_sse2(const unsigned char* s, std::size_t n) {
  const __m128i lf_v = _mm_set1_epi8(Lf), cr_v = _mm_set1_epi8(Cr);
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    std::uint64_t lf = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
    std::uint64_t cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_v)));
    if (take_group(st, i, n, 16, lf, cr)) break;
  }
  if (st.crs == 0) st.first_cr = st.length;
  return st;
}
#endif

Stretch scan_portable(const unsigned char* s, std::size_t n) {
  auto* lf = static_cast<const unsigned char*>(std::memchr(s, Lf, n));
  std::size_t length = lf ? static_cast<std::size_t>(lf - s) : n;
  std::size_t crs = 0, first_cr = length;
  for (const unsigned char* p = s; (p = static_cast<const unsigned char*>(std::memchr(p, Cr, s + length - p)));) {
    if (crs++ == 0) first_cr = static_cast<std::size_t>(p - s);
    ++p;
  }
  return {length, lf != nullptr, crs, first_cr};
}

#if defined(__x86_64__)
bool has_avx2() {
  __builtin_cpu_init();  // may run before the run-time support's own constructors
  return __builtin_cpu_supports("avx2");
}
const LineScan scan_line = has_avx2() ? scan_avx2 : scan_sse2;
#else
const LineScan scan_line = scan_portable;
#endif

}  // namespace dos
