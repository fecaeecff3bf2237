// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-log's conversions against a plain count of the same bytes,
// through quorvane's own log reader. A Synchronet log:
//
//   the lines are the runs of bytes between line feeds, the piece after the
//   last line feed being the last line, one CR before a line feed taken off;
//   a line beginning "D- ", "U+ " or "P+ " is a download, an upload or a
//   post (sbbs_t::logline writes "%-2.2s %s", src/sbbs3/logfile.cpp of
//   github.com/SynchronetBBS/sbbs).
//
// An ENiGMA½ user event log row (its timestamp, log_name and log_value
// the input's pieces between NUL bytes; core/database.js and
// core/sys_event_user_log.js of github.com/NuSkooler/enigma-bbs):
//
//   a row named "dl_files" or "ul_files" is that many downloads or uploads
//   when its value is digits (a number up to 9999), perhaps with a fraction of
//   zeros; "post_msg" is one post; the timestamp begins with
//   "DDDD-DD-DDTDD:DD:DD", month 1-12, day 1-31, hour 0-23, minute 0-59,
//   second 0-60, or the row counts nothing.
//
// The converted log is read by DosTextReader and counted by quorvane's line
// loop (count_records); its counts must be the plain ones, and every one of
// its lines a CR LF line of 33 to 79 characters. The first input byte
// chooses the format (its high bit) and the size of the blocks a Synchronet
// log arrives in (1 byte to 64 KiB), so that lines and CR LF pairs end
// anywhere across blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "board_log.h"
#include "dos_text.h"
#include "enigma.h"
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

bool digits(std::string_view t, std::size_t at, std::size_t n, unsigned& v) {
  v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return true;
}

Counts plain_enigma(std::string_view ts, std::string_view name, std::string_view value) {
  Counts n;
  unsigned y, mo, d, h, mi, s;
  const bool stamped = ts.size() >= 19 && ts[4] == '-' && ts[7] == '-' && ts[10] == 'T' && ts[13] == ':' &&
                       ts[16] == ':' && digits(ts, 0, 4, y) && digits(ts, 5, 2, mo) && digits(ts, 8, 2, d) &&
                       digits(ts, 11, 2, h) && digits(ts, 14, 2, mi) && digits(ts, 17, 2, s) && mo >= 1 &&
                       mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 60;
  if (!stamped) return n;
  if (name == "post_msg") n.posts = 1;
  if (name != "dl_files" && name != "ul_files") return n;
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos) return n;
  const std::size_t first = whole.find_first_not_of('0');  // leading zeros, as in "0003"
  const std::string_view number = first == std::string_view::npos ? "0" : whole.substr(first);
  if (number.size() > 4) return n;
  if (point != std::string_view::npos &&
      (point + 1 == value.size() || value.substr(point + 1).find_first_not_of('0') != std::string_view::npos))
    return n;
  (name == "dl_files" ? n.dls : n.uls) = std::stol(std::string(number));
  return n;
}

// Every line of `log` is a CR LF line of 33 to 79 characters, with no other
// CR and no 0x1A; its counts by quorvane's line loop.
Counts check_and_count(const std::string& log) {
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
  return count_records(fp);
}

int fuzz_enigma(const char* p, std::size_t size) {
  const std::string_view input(p, size);
  const std::size_t a = input.find('\0'), b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  if (b == std::string_view::npos) return 0;
  boardlog::EnigmaRow row;
  row.timestamp = input.substr(0, a);
  row.log_name = input.substr(a + 1, b - a - 1);
  row.log_value = input.substr(b + 1);
  row.user_id = static_cast<long long>(size) * 7919;
  std::string log;
  boardlog::Tally tally;
  boardlog::enigma_row(row, [&log](const char* line, std::size_t length) { log.append(line, length).append("\r\n"); },
                       tally);
  const Counts got = check_and_count(log);
  const Counts want = plain_enigma(row.timestamp, row.log_name, row.log_value);
  FUZZ_CHECK(got == want, "quorvane counted %ld %ld %ld, the row holds %ld %ld %ld", got.dls, got.uls, got.posts,
             want.dls, want.uls, want.posts);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) return fuzz_enigma(reinterpret_cast<const char*>(data + 1), size - 1);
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

  const Counts got = check_and_count(log);
  const Counts want = plain_count(source, source_size);
  FUZZ_CHECK(got == want, "quorvane counted %ld %ld %ld, the source holds %ld %ld %ld", got.dls, got.uls,
             got.posts, want.dls, want.uls, want.posts);
  FUZZ_CHECK(tally.downloads == want.dls && tally.uploads == want.uls && tally.posts == want.posts,
             "the conversion's own tally differs");
  return 0;
}
