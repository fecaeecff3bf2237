// SPDX-License-Identifier: GPL-2.0-or-later
// The header copy and the report writer, as output() runs them, against the
// report put together by hand from the header's bytes and the counts
// (worked_example::expected_report).
//
// Input: counts dls, uls, posts (4 bytes each, signed), wanted posts and
// uploads (2 bytes each, signed), one byte for the room on the "disk", then
// the header picture. With room for less than the whole report the writer
// must keep exactly what fits and report the failure.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos_text.h"
#include "fuzz_check.h"
#include "quorvane.h"
#include "report.h"
#include "worked_example.h"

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

  const std::string want = worked_example::expected_report(
      std::string(reinterpret_cast<const char*>(header), header_size), dls, uls, posts, wuls, wposts);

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
