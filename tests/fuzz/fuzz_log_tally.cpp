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
// there is room), whether the data ended on it; then the counts that
// `tally` gives, reading the same bytes afresh.
//
// The first input byte chooses a lead-in that puts the rest of the input
// just before the reader's buffer boundary (bit 0), made of record lines or
// of one line longer than the buffer (bit 1), so that lines, CRs and the
// 0x1A fall across a refill.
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
  if (size > 0) input.insert(input.end(), data + 1, data + size);

  const std::vector<unsigned char> text = plain_text(input);

  dos::DosTextReader fp;
  fp.attach_memory(input.data(), input.size());
  Counts want;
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
    classify(line, length, want);
    start += length + 1;
    ++line_number;
  }
  // The end is for good: later reads give it again.
  FUZZ_CHECK(fp.get() == dos::End, "a byte after the end");

  dos::DosTextReader log;
  log.attach_memory(input.data(), input.size());
  Counts got;
  tally(log, got.dls, got.uls, got.posts);
  FUZZ_CHECK(got.dls == want.dls && got.uls == want.uls && got.posts == want.posts,
             "counts %ld %ld %ld, a plain reading gives %ld %ld %ld", got.dls, got.uls, got.posts, want.dls, want.uls,
             want.posts);
  return 0;
}
