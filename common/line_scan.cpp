#include "line_scan.h"

#include <cstdint>
#include <cstring>

namespace dos {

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

ByteMasks masks_portable(const unsigned char* s) {
  ByteMasks m{0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    m.lf |= static_cast<std::uint64_t>(s[k] == Lf) << k;
    m.cr |= static_cast<std::uint64_t>(s[k] == Cr) << k;
  }
  return m;
}

ScanIsa line_scan_isa() {
#if defined(__x86_64__)
  static const ScanIsa isa = [] {
    __builtin_cpu_init();  // may run before the run-time support's own constructors
    return __builtin_cpu_supports("avx2") ? ScanIsa::Avx2 : ScanIsa::Sse2;
  }();
  return isa;
#else
  return ScanIsa::Portable;
#endif
}

Stretch scan_line(const unsigned char* s, std::size_t n) {
  switch (line_scan_isa()) {
#if defined(__x86_64__)
    case ScanIsa::Avx2:
      return scan_avx2(s, n);
    case ScanIsa::Sse2:
      return scan_sse2(s, n);
#endif
    default:
      return scan_portable(s, n);
  }
}

}  // namespace dos
