// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS text reader and quorvane's log tally against a plain reading of
// the same bytes:
//
//   the data ends at the first 0x1A; every CR is dropped; the lines are the
//   runs of bytes between line feeds, the piece after the last line feed
//   being the last line; a line of at least RecordLength characters is a
//   record line, classified by its event field.
//
// Checked for every line: the length read_line reports, the bytes it stored
// (the first `capacity` of the line, then its line feed if there is room),
// whether the data ended on it; then the same for the lines of every part
// when the bytes are read in parts, in order; and the counts that the
// program's line loop gives, and the tally by event field over the parts,
// reading the same bytes afresh.
//
// The first input byte chooses how the bytes arrive: its low four bits the
// most bytes one read delivers (1 byte to a whole buffer, as a pipe or a
// file gives them), its high four the number of parts (1 to 16, of at least
// one byte each), so that blocks and parts end anywhere: inside CR LF,
// inside the event field, inside lines far longer than a block, on either
// side of a 0x1A. The second chooses the capacity of the line buffer.
// Parts are read one after another in this process, cut as they are for
// processes of their own; inputs are small, so each costs little.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos_text.h"
#include "dos_text_parts.h"
#include "fuzz_check.h"
#include "log_record.h"
#include "log_tally.h"
#include "quorvane.h"

namespace {

// The bytes up to the first 0x1A with every CR dropped. (Library calls, not
// a loop over the bytes, keep the fuzzer's comparison tracing off this.)
std::vector<unsigned char> plain_text(const unsigned char* p, std::size_t size) {
  if (size == 0) return {};
  const auto* stop = static_cast<const unsigned char*>(std::memchr(p, 0x1A, size));
  const unsigned char* end = stop ? stop : p + size;
  std::vector<unsigned char> text;
  text.reserve(static_cast<std::size_t>(end - p));
  while (p < end) {
    const auto* cr = static_cast<const unsigned char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const unsigned char* run_end = cr ? cr : end;
    text.insert(text.end(), p, run_end);
    p = cr ? cr + 1 : end;
  }
  return text;
}

constexpr std::size_t ReadSizes[16] = {1, 2, 3, 5, 7, 16, 31, 63, 64, 65, 97, 128, 1000, 4096, 65536,
                                       dos::DosTextReader::BufferSize};
constexpr std::size_t Capacities[8] = {80, 80, 80, 80, 64, 63, 33, 1};

// One line as the part readings are compared: its length and its stored
// bytes; a part's empty last line is left out.
void add_entry(std::string& lines, std::size_t length, const char* stored, std::size_t n) {
  lines += std::to_string(length);
  lines += ':';
  lines.append(stored, n);
  lines += '\n';
}

std::size_t capacity = 80;

std::string part_lines(dos::DosTextReader& part) {
  std::string lines;
  bool at_end = false;
  while (!at_end) {
    char line[80];
    std::memset(line, 0x55, sizeof line);
    const std::size_t length = part.read_line(line, capacity, at_end);
    const std::size_t stored = length < capacity ? length : capacity;
    if (!at_end && length < capacity) FUZZ_CHECK(line[length] == '\n', "a part's line: no line feed after it");
    if (!at_end || length > 0) add_entry(lines, length, line, stored);
  }
  return lines;
}

// What one line counts, read plainly: the record words written out here,
// apart from the program's table of them.
Counts classify(const unsigned char* line, std::size_t length) {
  if (length < RecordLength) return {};
  const std::string field(reinterpret_cast<const char*>(line) + EventOffset, EventLength);
  return Counts(field == "Downl", field == "Added" || field == "Uploa", field == "Poste");
}

// The counts for a message: "1 0 2".
std::string text_of(const Counts& n) {
  std::string text;
  for (long Counts::*count : CountFields) text += (text.empty() ? "" : " ") + std::to_string(n.*count);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unsigned char how = size > 0 ? data[0] : 0xFF;
  capacity = Capacities[(size > 1 ? data[1] : 0) & 7];
  const unsigned char* input = size > 2 ? data + 2 : data;
  const std::size_t input_size = size > 2 ? size - 2 : 0;
  const std::size_t per_read = ReadSizes[how & 15];
  const dos::PartPlan plan{1u + (how >> 4), 1, true};

  const std::vector<unsigned char> text = plain_text(input, input_size);

  // Readers of their own for each input, kept between inputs: a reader's
  // buffer is large to make afresh on the stack every time.
  static dos::DosTextReader fp, whole, log;
  fp.attach_memory(input, input_size, per_read);
  Counts want;
  std::string want_lines;
  std::size_t start = 0, line_number = 0;
  bool ended = false;
  while (!ended) {
    FUZZ_CHECK(start <= text.size(), "the reader goes on past the end of the data");
    const auto* lf = start < text.size()
                         ? static_cast<const unsigned char*>(std::memchr(text.data() + start, '\n', text.size() - start))
                         : nullptr;
    const std::size_t length = lf ? static_cast<std::size_t>(lf - text.data()) - start : text.size() - start;
    const unsigned char* line = text.data() + start;

    char got[80];
    std::memset(got, 0x55, sizeof got);
    const std::size_t i = fp.read_line(got, capacity, ended);
    FUZZ_CHECK(i == length, "line %zu: read_line gave a length of %zu, the line has %zu characters", line_number, i,
               length);
    FUZZ_CHECK(ended == (lf == nullptr), "line %zu: the data %s on it", line_number, ended ? "ended" : "did not end");
    const std::size_t stored = length < capacity ? length : capacity;
    FUZZ_CHECK(stored == 0 || std::memcmp(got, line, stored) == 0, "line %zu: the bytes stored differ from the line",
               line_number);
    if (!ended && length < capacity) FUZZ_CHECK(got[length] == '\n', "line %zu: no line feed after it", line_number);
    if (!ended || length > 0) add_entry(want_lines, length, reinterpret_cast<const char*>(line), stored);
    want += classify(line, length);
    start += length + 1;
    ++line_number;
  }
  // The end is for good: later reads give it again.
  FUZZ_CHECK(fp.get() == dos::End, "a byte after the end");

  // The lines of all parts, in order, are the lines of the whole.
  whole.attach_memory(input, input_size, per_read);
  const std::string got_lines = dos::read_in_parts(whole, part_lines, plan);
  FUZZ_CHECK(got_lines == want_lines, "read in %zu parts, reads of %zu: the lines differ from the whole's",
             plan.max_parts, per_read);

  // The program's line loop alone, and the tally of the same parts by
  // event field.
  log.attach_memory(input, input_size, per_read);
  const Counts loop = count_records(log);
  FUZZ_CHECK(loop == want, "the line loop counts %s, a plain reading gives %s", text_of(loop).c_str(),
             text_of(want).c_str());
  log.attach_memory(input, input_size, per_read);
  const Counts got = activity_log::tally_records(log, count_records, plan);
  FUZZ_CHECK(got == want, "counts %s in %zu parts, a plain reading gives %s", text_of(got).c_str(), plan.max_parts,
             text_of(want).c_str());
  return 0;
}
