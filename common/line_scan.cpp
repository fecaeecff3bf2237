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

}  // namespace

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
