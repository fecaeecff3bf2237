// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-log's conversion of a Synchronet log against a plain count of the
// same bytes, through quorvane's own log reader:
//
//   the lines are the runs of bytes between line feeds, the piece after the
//   last line feed being the last line, one CR before a line feed taken off;
//   a line beginning "D- ", "U+ " or "P+ " is a download, an upload or a
//   post (sbbs_t::logline writes "%-2.2s %s", src/sbbs3/logfile.cpp of
//   github.com/SynchronetBBS/sbbs).
//
// The converted log is read by DosTextReader and counted by quorvane's line
// loop (count_records); its counts must be the plain ones, and every one of
// its lines a CR LF line of 33 to 79 characters. The first input byte
// chooses the size of the blocks the source arrives in (1 byte to 64 KiB),
// so that lines and CR LF pairs end anywhere across blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "board_log.h"
#include "dos_text.h"
#include "fuzz_check.h"
#include "quorvane.h"

namespace {

constexpr std::size_t BlockSizes[8] = {1, 2, 3, 7, 64, 127, 4096, 65536};

Counts plain_count(const char* p, std::size_t size) {
  Counts n;
  const char* end = p + size;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = lf ? lf : end;
    std::size_t length = static_cast<std::size_t>(line_end - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    if (length >= 3 && p[2] == ' ') {
      if (std::memcmp(p, "D-", 2) == 0) ++n.dls;
      if (std::memcmp(p, "U+", 2) == 0) ++n.uls;
      if (std::memcmp(p, "P+", 2) == 0) ++n.posts;
    }
    p = lf ? lf + 1 : end;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = BlockSizes[data[0] & 7];
  const char* source = reinterpret_cast<const char*>(data + 1);
  const std::size_t source_size = size - 1;

  boardlog::SynchronetFormat format;
  boardlog::Tally tally;
  std::string log;
  auto put = [&log](const char* line, std::size_t length) { log.append(line, length).append("\r\n"); };
  boardlog::Converter<decltype(put)> convert{format, tally, put};
  boardlog::LineSplitter splitter;
  for (std::size_t at = 0; at < source_size; at += block)
    splitter.feed(source + at, source_size - at < block ? source_size - at : block, convert);
  splitter.finish(convert);

  // Every line of the log is a CR LF line of 33 to 79 characters.
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t lf = log.find('\n', at);
    FUZZ_CHECK(lf != std::string::npos && lf > at && log[lf - 1] == '\r', "a line without CR LF at %zu", at);
    const std::size_t length = lf - 1 - at;
    FUZZ_CHECK(length >= 33 && length <= boardlog::MaxRecordLength, "a line of %zu characters", length);
    FUZZ_CHECK(log.find('\r', at) == lf - 1 && log.find('\x1A', at) >= lf, "a CR or 0x1A inside a line");
    at = lf + 1;
  }

  dos::DosTextReader fp;
  fp.attach_memory(reinterpret_cast<const unsigned char*>(log.data()), log.size());
  const Counts got = count_records(fp);
  const Counts want = plain_count(source, source_size);
  FUZZ_CHECK(got == want, "quorvane counted %ld %ld %ld, the source holds %ld %ld %ld", got.dls, got.uls,
             got.posts, want.dls, want.uls, want.posts);
  FUZZ_CHECK(tally.downloads == want.dls && tally.uploads == want.uls && tally.posts == want.posts,
             "the conversion's own tally differs");
  return 0;
}
