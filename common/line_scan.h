// The line scan under DosTextReader::read_line: from a stretch of the read
// buffer, the bytes up to the next line feed, with the carriage returns
// among them counted. Vector versions where the processor has them, a
// portable one elsewhere; all give the same answers.
#pragma once

#include <cstddef>

namespace dos {

/// What a scan of one stretch found.
struct Stretch {
  std::size_t length;    // bytes before the line feed, or all when none
  bool line_feed;        // a line feed ends the stretch
  std::size_t crs;       // carriage returns among the `length` bytes
  std::size_t first_cr;  // offset of the first of them, or `length`
};

/// Bytes a vector scan may read past the end of the stretch (never used).
inline constexpr std::size_t ScanSlack = 64;

using LineScan = Stretch (*)(const unsigned char* s, std::size_t n);

/// The fastest scan this processor runs.
extern const LineScan scan_line;

/// memchr-based scan for any processor.
Stretch scan_portable(const unsigned char* s, std::size_t n);
#if defined(__x86_64__)
/// 16 bytes a group with SSE2; needs ScanSlack bytes readable past `n`.
Stretch scan_sse2(const unsigned char* s, std::size_t n);
/// 64 bytes a group with AVX2 (only where the processor has it).
Stretch scan_avx2(const unsigned char* s, std::size_t n);
bool has_avx2();
#endif

}  // namespace dos
