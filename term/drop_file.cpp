// SPDX-License-Identifier: GPL-2.0-or-later
#include "drop_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace term {

namespace {

// The rows a caller's screen may have, as --size takes them.
constexpr int MinRows = 5, MaxRows = 400;

// Turns the text of a door's drop file into a DropFile. ReadDropFile loads the bytes and passes
// them to ParseDropFile, which splits them into lines, picks a kind by content and then by name,
// and has Read call that kind's reader. The readers work through a Reader, which holds references
// to the lines and the error text, so both must outlive it. Its line count check comes before
// lines are fetched, as fetching has no bounds check. A reader fills the DropFile after its checks
// have passed.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The lines of `text`, CR LF or LF ended, blanks at either end dropped; a
// last line with no line end counts, an empty tail does not.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // The CR goes before Trim runs, since Trim strips blanks and tabs alone and would stop at it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(Trim(line));
    // With no line feed left, end is the text's size, so this steps past it and ends the loop.
    at = end + 1;
  }
  return lines;
}

// A whole, unsigned decimal number, the whole text.
bool Number(const std::string& s, std::int64_t& value) {
  // from_chars takes a leading minus sign, so the digit test is what refuses "-1".
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too large for 64 bits gives an error, and "12x" leaves end short of the last
  // character; both are refused.
  return ec == std::errc() && end == s.data() + s.size();
}

// "COMn" (with the colon when `colon`): the port number n, 0 local.
bool ComPort(const std::string& s, bool colon, std::int64_t& port) {
  std::string l = Lower(s);
  if (l.size() < 4 || l.compare(0, 3, "com") != 0) return false;
  std::string digits = l.substr(3);
  // With `colon` set, "COM1:" passes and "COM1" does not; otherwise the colon may be there or not.
  if (colon) {
    if (digits.empty() || digits.back() != ':') return false;
    digits.pop_back();
  } else if (!digits.empty() && digits.back() == ':') {
    digits.pop_back();
  }
  return Number(digits, port);
}

// What the content says the file is; the checks are the lines no other
// kind has in that place.
bool LooksLike(DropFileKind kind, const std::vector<std::string>& lines) {
  std::int64_t n;
  switch (kind) {
    case DropFileKind::DoorSys: return !lines.empty() && ComPort(lines[0], true, n);
    case DropFileKind::DorInfo:
      return lines.size() >= 5 && ComPort(lines[3], false, n) &&
             Lower(lines[4]).find("baud") != std::string::npos;
    case DropFileKind::Door32Sys:
      // The range of the comm type is left out here on purpose of the match: a first line "3"
      // still counts as DOOR32.SYS, and ReadDoor32 then refuses it with the line and the reason.
      return lines.size() >= 2 && lines[0].size() == 1 && Number(lines[0], n) && Number(lines[1], n);
  }
  return false;
}

const char* KindName(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::Door32Sys: return "DOOR32.SYS";
    case DropFileKind::DoorSys: return "DOOR.SYS";
    case DropFileKind::DorInfo: return "DORINFO1.DEF";
  }
  return "";
}

class Reader {
 public:
  Reader(DropFileKind kind, const std::vector<std::string>& lines, std::string& error)
      : kind_(kind), lines_(lines), error_(error) {}

  bool Need(std::size_t count) {
    if (lines_.size() >= count) return true;
    error_ = std::string("a ") + KindName(kind_) + " cut short: " + std::to_string(lines_.size()) +
             " lines, " + std::to_string(count) + " wanted";
    return false;
  }
  // Line `n` (from 1) as a number from `low` to `high`.
  bool Field(int n, const char* what, std::int64_t low, std::int64_t high, std::int64_t& value) {
    if (Number(lines_[n - 1], value) && value >= low && value <= high) return true;
    return Bad(n, what);
  }
  bool Bad(int n, const char* what) {
    error_ = std::string(KindName(kind_)) + " line " + std::to_string(n) + " is not " + what + ": '" +
             lines_[n - 1] + "'";
    return false;
  }
  const std::string& Line(int n) const { return lines_[n - 1]; }

 private:
  DropFileKind kind_;
  const std::vector<std::string>& lines_;
  std::string& error_;
};

constexpr std::int64_t MaxBaud = 1'000'000'000;
// One limit on the time left in both units: 1,000,000 minutes is 60,000,000 seconds.
constexpr std::int64_t MaxMinutes = 1'000'000, MaxSeconds = 60 * MaxMinutes;

bool ReadDoor32(Reader& r, DropFile& drop) {
  if (!r.Need(11)) return false;
  std::int64_t comm = 0, handle = 0, baud = 0, minutes = 0, emulation = 0;
  // The chain stops at the first field that fails, so the error names the earliest bad line among
  // those read.
  if (!r.Field(1, "a comm type 0, 1 or 2", 0, 2, comm) ||
      !r.Field(2, "a comm or socket handle", 0, 1'000'000, handle) ||
      !r.Field(3, "a baud rate", 0, MaxBaud, baud) ||
      !r.Field(9, "the time left in minutes", 0, MaxMinutes, minutes) ||
      !r.Field(10, "an emulation 0 to 4", 0, 4, emulation))
    return false;
  drop.comm = comm == 0 ? CommType::Local : comm == 1 ? CommType::Serial : CommType::Telnet;
  drop.handle = int(handle);
  drop.baud = baud;
  // Two of the formats count minutes and DropFile holds seconds: 30 becomes 1800.
  drop.seconds_left = minutes * 60;
  drop.ansi = emulation != 0;
  return true;
}

bool ReadDoorSys(Reader& r, DropFile& drop) {
  // The first 31 lines are the original format; page length and time
  // left lie within them.
  if (!r.Need(31)) return false;
  std::int64_t port = 0, baud = 0, seconds = 0, rows = 0;
  if (!ComPort(r.Line(1), true, port)) return r.Bad(1, "a comm port such as COM1:");
  if (!r.Field(2, "a baud rate", 0, MaxBaud, baud) ||
      !r.Field(18, "the seconds remaining", 0, MaxSeconds, seconds) ||
      !r.Field(21, "a page length", 0, MaxRows, rows))
    return false;
  std::string graphics = Lower(r.Line(20));
  if (graphics != "gr" && graphics != "ng" && graphics != "7e" && graphics != "rip")
    return r.Bad(20, "a graphics mode GR, NG, 7E or RIP");
  // Field has let 0 to 400 through; 1 to 4 are refused here, while 0 is kept as "not given".
  if (rows != 0 && rows < MinRows) return r.Bad(21, "a page length of 5 lines or more (or 0)");
  drop.baud = baud;
  drop.seconds_left = seconds;
  drop.ansi = graphics == "gr" || graphics == "rip";
  drop.rows = int(rows);
  return true;
}

bool ReadDorInfo(Reader& r, DropFile& drop) {
  if (!r.Need(12)) return false;
  std::int64_t port = 0, baud = 0, graphics = 0, minutes = 0;
  if (!ComPort(r.Line(4), false, port)) return r.Bad(4, "a comm port such as COM1");
  std::string line5 = r.Line(5);
  // The rate is what stands before the first blank, "2400" in "2400 BAUD,N,8,1"; with no blank,
  // substr takes the whole line. Number refuses a minus sign, so only the upper limit is left to
  // check.
  if (!Number(line5.substr(0, line5.find(' ')), baud) || baud > MaxBaud)
    return r.Bad(5, "a rate such as 2400 BAUD,N,8,1");
  if (!r.Field(10, "a graphics figure", 0, 9, graphics) ||
      !r.Field(12, "the time remaining in minutes", 0, MaxMinutes, minutes))
    return false;
  drop.baud = baud;
  drop.ansi = graphics != 0;
  drop.seconds_left = minutes * 60;
  return true;
}

bool Read(DropFileKind kind, const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
  // Starts from the defaults, so nothing of an earlier parse stays, and fields a format lacks keep
  // their "not given" values.
  drop = DropFile{};
  drop.kind = kind;
  Reader r(kind, lines, error);
  switch (kind) {
    case DropFileKind::Door32Sys: return ReadDoor32(r, drop);
    case DropFileKind::DoorSys: return ReadDoorSys(r, drop);
    case DropFileKind::DorInfo: return ReadDorInfo(r, drop);
  }
  return false;
}

}  // namespace

bool ParseDropFile(const std::string& name, const std::string& text, DropFile& drop,
                   std::string& error) {
  std::vector<std::string> lines = Lines(text);
  // The first kind that matches decides: if its reader then refuses a field, that error is
  // returned and no other kind is tried.
  for (DropFileKind kind : {DropFileKind::DoorSys, DropFileKind::DorInfo, DropFileKind::Door32Sys})
    if (LooksLike(kind, lines)) return Read(kind, lines, drop, error);
  // None by its content: where the name says which it should have been,
  // the reason in that kind's terms.
  std::string base = Lower(name.substr(name.rfind('/') + 1));
  // Reached, for one, by an empty file called DOOR32.SYS, which then gets "cut short: 0 lines, 11
  // wanted" in place of the general refusal.
  if (base == "door32.sys") return Read(DropFileKind::Door32Sys, lines, drop, error);
  if (base == "door.sys") return Read(DropFileKind::DoorSys, lines, drop, error);
  // Seven letters, one free character and ".def" make 12, so dorinfo3.def passes as well as
  // dorinfo1.def.
  if (base.size() == 12 && base.compare(0, 7, "dorinfo") == 0 && base.compare(8, 4, ".def") == 0)
    return Read(DropFileKind::DorInfo, lines, drop, error);
  error = "not a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file";
  return false;
}

bool ReadDropFile(const std::string& path, DropFile& drop, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // An empty file leaves `text` empty, and ParseDropFile refuses it as having no lines.
  text << in.rdbuf();
  if (!ParseDropFile(path, text.str(), drop, error)) {
    error = "the drop file " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace term
