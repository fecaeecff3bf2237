// SPDX-License-Identifier: GPL-2.0-or-later
// Synchronet's daily caller log: data/logs/MMDDYY.log, the node logs of the
// day's calls one after another (sbbs_t::catsyslog, src/sbbs3/main.cpp of
// github.com/SynchronetBBS/sbbs), CR LF lines (log_line_ending,
// src/sbbs3/logfile.cpp). Its lines, as sbbs_t::logline writes them:
//
//   "%-2.2s %s"   a line type of two characters, a blank, the text
//   "   %s"       a continuation (sbbs_t::log, logch): three blanks
//   ""            an empty line (the "@-" logoff line ends with one)
//
// The line types counted (llprintf and logline calls in src/sbbs3):
//
//   "D-"  a download      download.cpp, getmsg.cpp, qwk.cpp, sftp.cpp
//   "U+"  an upload       upload.cpp, un_rep.cpp, sftp.cpp
//   "P+"  a message post  postmsg.cpp, un_rep.cpp
//
// and no other: "D!", "U!", "P!" are attempts and errors, "U-", "P-"
// removals. Record lines carry no time; each call begins with the line
// sbbs_t::answer writes (answer.cpp),
//
//   "@  %-6s  %s %s %02d %u            Node %3u"
//        time  weekday month day year             node
//
// the time as "hh:mm" in 24 hours or "hh:mma"/"hh:mmp" (tm_as_hhmm,
// date_str.c); its date, time and node go on the call's record lines.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "board_log.h"

namespace boardlog {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The next word of `text` (up to `end`) from `at`, past blanks.
bool next_word(const char*& at, const char* end, const char*& word, std::size_t& size) {
  while (at < end && *at == ' ') ++at;
  word = at;
  while (at < end && *at != ' ') ++at;
  size = static_cast<std::size_t>(at - word);
  return size > 0;
}

bool digits(const char* word, std::size_t size, unsigned& value) {
  if (size == 0 || size > 5) return false;
  value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!is_digit(word[i])) return false;
    value = value * 10 + static_cast<unsigned>(word[i] - '0');
  }
  return true;
}

// The stamp of the call whose first line this is ("@  ..."), or false when
// the line is not of that form.
bool call_stamp(const char* chars, std::size_t kept, Stamp& stamp) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* at = chars + 3;
  const char* end = chars + kept;
  const char* word;
  std::size_t size;
  // The time: hh:mm, or hh:mm and 'a' or 'p'.
  if (!next_word(at, end, word, size) || (size != 5 && size != 6) || word[2] != ':') return false;
  unsigned hour, minute;
  if (!digits(word, 2, hour) || !digits(word + 3, 2, minute) || minute > 59) return false;
  if (size == 6) {
    if ((word[5] != 'a' && word[5] != 'p') || hour < 1 || hour > 12) return false;
    hour = hour % 12 + (word[5] == 'p' ? 12 : 0);
  } else if (hour > 23) {
    return false;
  }
  if (!next_word(at, end, word, size) || size != 3) return false;  // the weekday
  if (!next_word(at, end, word, size) || size != 3) return false;
  unsigned month = 0;
  while (month < 12 && std::memcmp(word, months[month], 3) != 0) ++month;
  if (month == 12) return false;
  unsigned day, year, node;
  if (!next_word(at, end, word, size) || !digits(word, size, day) || day < 1 || day > 31) return false;
  if (!next_word(at, end, word, size) || !digits(word, size, year)) return false;
  if (!next_word(at, end, word, size) || size != 4 || std::memcmp(word, "Node", 4) != 0) return false;
  if (!next_word(at, end, word, size) || !digits(word, size, node)) return false;

  // "MM/DD/YY hh:mm    NN ": the node blank when two digits cannot hold it.
  char* t = stamp.text;
  auto two = [](char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  std::memcpy(t, "  /  /     :         ", sizeof stamp.text);
  two(t, month + 1);
  two(t + 3, day);
  two(t + 6, year % 100);
  two(t + 9, hour);
  two(t + 12, minute);
  if (node <= 99) two(t + 18, node);
  return true;
}

}  // namespace

LineKind SynchronetFormat::line(const char* chars, std::size_t kept, std::size_t length, char* out,
                                std::size_t& out_length) {
  if (length == 0) return LineKind::Blank;
  // A line type of two printable characters and a blank (a continuation's
  // "   " among them).
  if (length < 3 || chars[2] != ' ') return LineKind::Foreign;
  for (int i = 0; i < 2; ++i)
    if (static_cast<unsigned char>(chars[i]) < 0x20 || static_cast<unsigned char>(chars[i]) > 0x7E)
      return LineKind::Foreign;
  Event event;
  if (chars[0] == 'D' && chars[1] == '-') {
    event = Event::Download;
  } else if (chars[0] == 'U' && chars[1] == '+') {
    event = Event::Upload;
  } else if (chars[0] == 'P' && chars[1] == '+') {
    event = Event::Post;
  } else {
    if (chars[0] == '@' && chars[1] == ' ' && !call_stamp(chars, kept, call_)) call_.clear();
    return LineKind::Other;
  }
  out_length = make_record(out, call_, event, chars, kept);
  return LineKind::Record;
}

std::string synchronet_log_name(std::int64_t when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char name[48];
  std::snprintf(name, sizeof name, "%02d%02d%02d.log", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return name;
}

}  // namespace boardlog
