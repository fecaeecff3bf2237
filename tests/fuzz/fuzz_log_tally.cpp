// The DOS text reader and quorvane's log tally against a plain reading of
// the same bytes:
//
//   the data ends at the first 0x1A; every CR is dropped; the lines are the
//   runs of bytes between line feeds, the piece after the last line feed
//   being the last line; a line of at least 33 characters is a record line,
//   classified by its characters 22 to 26 (bytes 21 to 25).
//
// Checked for every line: the positions read_line reports (length + 1), the
// bytes it stored in `c` (the first 80 of the line, then its line feed if
// there is room), whether the data ended on it; then the same for the lines
// of every part when the bytes are read in parts, in order; and the counts
// that `tally` gives, reading the same bytes afresh in parts.
//
// The first input byte chooses a lead-in that puts the rest of the input
// just before the reader's buffer boundary (bit 0), made of record lines or
// of one line longer than the buffer (bit 1), so that lines, CRs and the
// 0x1A fall across a refill. The second chooses how the bytes arrive: its
// low four bits the most bytes one read delivers (1 byte to a whole buffer,
// as a pipe or a file gives them; 4096 or more after a lead-in), its high four the number of parts (1 to
// 8, of at least one byte each), so that blocks and parts end anywhere:
// inside CR LF, inside the event field, inside lines far longer than a
// block, on either side of a 0x1A.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos_text.h"
#include "fuzz_check.h"
#include "quorvane.h"

namespace {

const std::vector<unsigned char>& lead_in(unsigned char choice) {
  static std::vector<unsigned char> made[256];
  static bool done[256];
  std::vector<unsigned char>& bytes = made[choice];
  if ((choice & 1) == 0 || done[choice]) return bytes;
  done[choice] = true;
  const std::size_t length = dos::DosTextReader::BufferSize - (choice >> 2) * 2u;
  // Long records (fewer lines to check per input), or the start of one line.
  const std::string record = (choice & 2) ? "12/22/26 09:14:03 01 Posted message 1043" + std::string(260, '.') + "\r\n"
                                          : "12/22/26 09:14:03 01 Downloaded QVSTAT15.ZIP";
  while (bytes.size() < length) {
    const std::string& piece = (choice & 2) || bytes.empty() ? record : std::string(64, 'x');
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  bytes.resize(length);
  return bytes;
}

// The bytes up to the first 0x1A with every CR dropped. (Library calls, not
// a loop over the bytes, keep the fuzzer's comparison tracing off this.)
std::vector<unsigned char> plain_text(const std::vector<unsigned char>& input) {
  if (input.empty()) return {};
  const unsigned char* p = input.data();
  const auto* stop = static_cast<const unsigned char*>(std::memchr(p, 0x1A, input.size()));
  const unsigned char* end = stop ? stop : p + input.size();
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

struct Counts {
  long dls = 0, uls = 0, posts = 0;
};

constexpr std::size_t ReadSizes[16] = {1, 2, 3, 5, 7, 16, 31, 63, 64, 65, 97, 128, 1000, 4096, 65536,
                                       dos::DosTextReader::BufferSize};

// One line as the part readings are compared: its length and its bytes in
// `c`, then its line feed; a part's empty last line is left out.
void add_entry(std::string& lines, std::size_t length, const char* stored, std::size_t n) {
  lines += std::to_string(length);
  lines += ':';
  lines.append(stored, n);
  lines += '\n';
}

void classify(const unsigned char* line, std::size_t length, Counts& counts) {
  if (length < 33) return;
  const std::string field(reinterpret_cast<const char*>(line) + 21, 5);
  counts.dls += field == "Downl";
  counts.uls += field == "Added" || field == "Uploa";
  counts.posts += field == "Poste";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> input = lead_in(size > 0 ? data[0] : 0);
  const unsigned char how = size > 1 ? data[1] : 0xFF;
  if (size > 2) input.insert(input.end(), data + 2, data + size);
  // Short reads of a lead-in would cost a refill a byte: with one, reads
  // are of 4096 bytes or more.
  const std::size_t per_read = size > 0 && (data[0] & 1) != 0 ? ReadSizes[13 + (how & 15) % 3] : ReadSizes[how & 15];
  const dos::PartPlan plan{1u + (how >> 4) % 8u, 1};

  const std::vector<unsigned char> text = plain_text(input);

  dos::DosTextReader fp;
  fp.attach_memory(input.data(), input.size(), per_read);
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

    std::memset(c, 0x55, sizeof c);
    const std::size_t i = fp.read_line(c, sizeof c, ended);
    FUZZ_CHECK(i == length + 1, "line %zu: read_line gave %zu positions, the line has %zu characters", line_number, i,
               length);
    FUZZ_CHECK(ended == (lf == nullptr), "line %zu: the data %s on it", line_number, ended ? "ended" : "did not end");
    const std::size_t stored = length < sizeof c ? length : sizeof c;
    FUZZ_CHECK(stored == 0 || std::memcmp(c, line, stored) == 0, "line %zu: the bytes in c differ from the line", line_number);
    if (!ended && length < sizeof c) FUZZ_CHECK(c[length] == '\n', "line %zu: no line feed after it in c", line_number);
    if (!ended || length > 0) add_entry(want_lines, length, reinterpret_cast<const char*>(line), stored);
    classify(line, length, want);
    start += length + 1;
    ++line_number;
  }
  // The end is for good: later reads give it again.
  FUZZ_CHECK(fp.get() == dos::End, "a byte after the end");

  // The lines of all parts, in order, are the lines of the whole.
  dos::DosTextReader whole;
  whole.attach_memory(input.data(), input.size(), per_read);
  const std::string got_lines = whole.read_in_parts<std::string>(
      [](dos::DosTextReader& part) {
        std::string lines;
        bool at_end = false;
        while (!at_end) {
          std::memset(c, 0x55, sizeof c);
          const std::size_t length = part.read_line(c, sizeof c, at_end) - 1;
          const std::size_t stored = length < sizeof c ? length : sizeof c;
          if (!at_end && length < sizeof c) FUZZ_CHECK(c[length] == '\n', "a part's line: no line feed after it in c");
          if (!at_end || length > 0) add_entry(lines, length, c, stored);
        }
        return lines;
      },
      plan);
  FUZZ_CHECK(got_lines == want_lines, "read in %zu parts, reads of %zu: the lines differ from the whole's",
             plan.max_parts, per_read);

  dos::DosTextReader log;
  log.attach_memory(input.data(), input.size(), per_read);
  Counts got;
  tally(log, got.dls, got.uls, got.posts, plan);
  FUZZ_CHECK(got.dls == want.dls && got.uls == want.uls && got.posts == want.posts,
             "counts %ld %ld %ld in %zu parts, a plain reading gives %ld %ld %ld", got.dls, got.uls, got.posts,
             plan.max_parts, want.dls, want.uls, want.posts);
  return 0;
}
