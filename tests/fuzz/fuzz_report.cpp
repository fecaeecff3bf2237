// The header copy and the report writer, as output() runs them, against the
// report put together by hand from the header's bytes and the counts:
//
//   the header's bytes up to its first 0x1A, CRs dropped, each LF as CR LF;
//   then the title line, three bar lines ("%2ld" label, one "\x1b[44m " cell
//   per count, none for a count of 0 or less), the axis line, the wanted
//   notices for uploads and posts that fall short, and the credit line, every
//   line ending in CR LF.
//
// Input: counts dls, uls, posts (4 bytes each, signed), wanted posts and
// uploads (2 bytes each, signed), one byte for the room on the "disk", then
// the header picture. With room for less than the whole report the writer
// must keep exactly what fits and report the failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos_text.h"
#include "fuzz_check.h"
#include "quorvane.h"
#include "report.h"

namespace {

constexpr std::size_t FixedBytes = 17;
// Positive counts are taken modulo 4096 so that one input stays quick to
// write (counts past 65,535 are run end to end in tests/faults_test.cpp);
// negative ones, down to -2^31, are taken as they are.
constexpr long CountModulus = 4096;

long count_at(const std::uint8_t* p) {
  std::int32_t value;
  std::memcpy(&value, p, sizeof value);
  long count = value;
  return count > 0 ? count % CountModulus : count;
}

std::int16_t wanted_at(const std::uint8_t* p) {
  std::int16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::string crlf(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

std::string bar_line(const char* label, long count) {
  char text[64];
  std::snprintf(text, sizeof text, "%s(%2ld) \xB3", label, count);
  std::string line = text;
  for (long i = 0; i < count; ++i) line += "\x1b[44m ";
  return line + "\x1b[40m\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t fixed[FixedBytes] = {};
  std::memcpy(fixed, data, size < FixedBytes ? size : FixedBytes);
  const long dls = count_at(fixed), uls = count_at(fixed + 4), posts = count_at(fixed + 8);
  wposts = wanted_at(fixed + 12);
  wuls = wanted_at(fixed + 14);
  const unsigned room = fixed[16];
  const std::uint8_t* header = data + (size < FixedBytes ? size : FixedBytes);
  const std::size_t header_size = size < FixedBytes ? 0 : size - FixedBytes;

  std::string want;
  for (std::size_t k = 0; k < header_size && header[k] != 0x1A; ++k) {
    if (header[k] == '\r') continue;
    if (header[k] == '\n') want += '\r';
    want += static_cast<char>(header[k]);
  }
  want += crlf("\x1b[40m\x1b[0;1mToday's Stats\n\n");
  want += bar_line("Downloads: ", dls);
  want += bar_line("  Uploads: ", uls);
  want += bar_line("    Posts: ", posts);
  want += std::string(16, ' ') + "\xC0" + std::string(46, '\xC4') + "\r\n";
  if (uls < wuls) want += crlf("                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\n");
  if (posts < wposts) want += crlf("                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\n");
  want += crlf("\n\n                         Quorvane 1.50 by KRT Software\n");

  // Room for it all and some over, or for a part of it (a full disk).
  const std::size_t capacity = room < 128 ? want.size() + room : want.size() * (room - 128) / 128;
  std::vector<unsigned char> disk(capacity + 1, 0xEE);  // one guard byte past the room

  dos::DosTextReader fp3;
  fp3.attach_memory(header, header_size);
  dos::DosTextWriter fp2;
  fp2.attach_memory(disk.data(), capacity);
  write_report(fp2, fp3, dls, uls, posts);
  const bool written = fp2.close();

  const bool fits = want.size() <= capacity;
  const std::size_t kept = fits ? want.size() : capacity;
  FUZZ_CHECK(written == fits, "the writer says %s, the report is %zu bytes for %zu of room",
             written ? "written" : "failed", want.size(), capacity);
  FUZZ_CHECK(fp2.memory_used() == kept, "%zu bytes kept, %zu fit", fp2.memory_used(), kept);
  FUZZ_CHECK(std::memcmp(disk.data(), want.data(), kept) == 0, "the report's bytes differ from the hand-made ones");
  FUZZ_CHECK(disk[capacity] == 0xEE, "a byte written past the room");
  return 0;
}
