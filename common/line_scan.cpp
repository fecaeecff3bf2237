#include "line_scan.h"

namespace dos {

namespace {

// Bit k set for each of the first n bytes of a group (n below 64: the bytes
// past the stretch are not looked at).
std::uint64_t first_bytes(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// Set bits, without the processor's population count, which not every
// x86-64 processor has (the compiler would call a library routine).
std::size_t bits_set(std::uint64_t x) {
  x -= x >> 1 & 0x5555555555555555;
  x = (x & 0x3333333333333333) + (x >> 2 & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>(x * 0x0101010101010101 >> 56);
}

}  // namespace

ByteMasks masks_bytewise(const unsigned char* s) {
  ByteMasks m{0, 0, 0};
  for (unsigned k = 0; k < 64; ++k) {
    m.lf |= static_cast<std::uint64_t>(s[k] == Lf) << k;
    m.cr |= static_cast<std::uint64_t>(s[k] == Cr) << k;
    m.eot |= static_cast<std::uint64_t>(s[k] == EndOfText) << k;
  }
  return m;
}

Stretch scan_stretch(const unsigned char* s, std::size_t n) {
  Stretch st{n, false, 0, n};
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks64(s + i);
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

LineIndex index_lines(const unsigned char* s, std::size_t n, std::uint16_t* at) {
  std::size_t count = 0;
  // In CR LF text the carriage returns, moved one byte on, are exactly the
  // line feeds; `carry` takes a CR in a group's last byte to the next group.
  std::uint64_t not_cr_lf = 0, crs = 0, eots = 0, carry = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    const ByteMasks m = masks64(s + i);
    const std::uint64_t inside = first_bytes(n - i);
    std::uint64_t lf = m.lf & inside;
    const std::uint64_t cr = m.cr & inside;
    eots |= m.eot & inside;
    crs |= cr;
    not_cr_lf |= ((cr << 1 | carry) ^ lf) & inside;
    carry = cr >> 63;
    // Two offsets written whatever the mask holds (most groups of a log
    // hold one or two line feeds), the rest one by one.
    const std::size_t here = count;
    count += bits_set(lf);
    at[here] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | std::uint64_t{1} << 63)));
    lf &= lf - 1;
    at[here + 1] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf | std::uint64_t{1} << 63)));
    lf &= lf - 1;
    for (std::size_t k = here + 2; lf != 0; ++k, lf &= lf - 1) {
      at[k] = static_cast<std::uint16_t>(i + static_cast<unsigned>(__builtin_ctzll(lf)));
    }
  }
  if (eots != 0) return {0, 0};
  if (crs == 0) return {count, 0};
  if (not_cr_lf == 0) return {count, 1};
  return {0, 0};
}

}  // namespace dos
