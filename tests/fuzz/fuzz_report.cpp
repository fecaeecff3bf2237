// SPDX-License-Identifier: GPL-2.0-or-later
// The header copy and the report writer, as output() runs them, against the
// report put together by hand from the header's bytes and the counts
// (worked_example::expected_report).
//
// Input: wanted posts and uploads (2 bytes each, signed), one byte for the
// room on the "disk", one byte n for the number of counts that follow, n
// counts (4 bytes each, signed, in the order of CountFields), then the
// header picture. Counts beyond the n given are 0, and counts given beyond
// those that Counts holds are passed over, so that an input keeps its
// meaning when a count is added. With room for less than the whole report
// the writer must keep exactly what fits and report the failure.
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

// Positive counts are taken modulo 4096 so that one input stays quick to
// write (counts past 65,535 are run end to end in tests/faults_test.cpp);
// negative ones, down to -2^31, are taken as they are.
constexpr long CountModulus = 4096;

// The input read from its start; past its end every byte is 0.
struct Input {
  const std::uint8_t* data;
  std::size_t size;

  void take(void* to, std::size_t n) {
    std::memset(to, 0, n);
    const std::size_t have = n < size ? n : size;
    std::memcpy(to, data, have);
    data += have;
    size -= have;
  }
  template <typename Int>
  Int number() {
    Int value;
    take(&value, sizeof value);
    return value;
  }
};

long count_of(std::int32_t value) { return value > 0 ? value % CountModulus : value; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  wposts = in.number<std::int16_t>();
  wuls = in.number<std::int16_t>();
  const unsigned room = in.number<std::uint8_t>();
  const unsigned given = in.number<std::uint8_t>();
  Counts n;
  for (unsigned k = 0; k < given; ++k) {
    const long count = count_of(in.number<std::int32_t>());
    if (k < CountsKinds) n.*CountFields[k] = count;
  }
  const std::uint8_t* header = in.data;
  const std::size_t header_size = in.size;

  const std::string want =
      worked_example::expected_report(std::string(reinterpret_cast<const char*>(header), header_size), n, wuls, wposts);

  // Room for it all and some over, or for a part of it (a full disk).
  const std::size_t capacity = room < 128 ? want.size() + room : want.size() * (room - 128) / 128;
  std::vector<unsigned char> disk(capacity + 1, 0xEE);  // one guard byte past the room

  dos::DosTextReader fp3;
  fp3.attach_memory(header, header_size);
  dos::DosTextWriter fp2;
  fp2.attach_memory(disk.data(), capacity);
  write_report(fp2, fp3, n);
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
