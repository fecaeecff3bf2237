// SPDX-License-Identifier: GPL-2.0-or-later
// The record lines of quorvane's activity log, and a conversion in memory.
#include "board_log.h"

#include <cstring>

#include "log_record.h"

namespace boardlog {

namespace {

// quorvane's record words (stats/tally.cpp: dl, ul and post), one for each
// event it counts.
const char* event_word(Event event) {
  switch (event) {
    case Event::Download: return "Downl";
    case Event::Upload: return "Uploa";
    case Event::Post: break;
  }
  return "Poste";
}

}  // namespace

void Stamp::clear() { std::memset(text, ' ', sizeof text); }

std::size_t make_record(char* out, const Stamp& stamp, Event event, const char* source, std::size_t size) {
  static_assert(sizeof Stamp::text == EventOffset, "the stamp fills the characters before the event field");
  std::memcpy(out, stamp.text, EventOffset);
  std::memcpy(out + EventOffset, event_word(event), EventLength);
  std::size_t at = EventOffset + EventLength;
  out[at++] = ' ';
  const std::size_t room = MaxRecordLength - at;
  if (size > room) size = room;
  char* text = out + at;
  std::memcpy(text, source, size);
  // quorvane's reader drops a CR, ends a line at a line feed and its data
  // at a 0x1A: each becomes a blank.
  for (char bad : {'\r', '\n', '\x1A'})
    for (char* p = text; (p = static_cast<char*>(std::memchr(p, bad, size - static_cast<std::size_t>(p - text))));)
      *p++ = ' ';
  at += size;
  if (at < RecordLength) {
    std::memset(out + at, ' ', RecordLength - at);
    at = RecordLength;
  }
  return at;
}

Tally convert_memory(Format& format, const char* data, std::size_t size, std::string& log) {
  Tally tally;
  auto put = [&log](const char* line, std::size_t length) {
    log.append(line, length);
    log.append("\r\n");
  };
  Converter<decltype(put)> convert{format, tally, put};
  LineSplitter splitter;
  format.begin_file();
  splitter.feed(data, size, convert);
  splitter.finish(convert);
  return tally;
}

}  // namespace boardlog
