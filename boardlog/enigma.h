// SPDX-License-Identifier: GPL-2.0-or-later
// ENiGMA½'s user event log: the table user_event_log of its system
// database, db/system.sqlite3 (github.com/NuSkooler/enigma-bbs:
// core/database.js creates the table and names the file, getDatabasePath;
// core/stat_log.js's appendUserLogEntry writes a row; core/user_log_name.js
// names the rows; core/sys_event_user_log.js writes them for each event):
//
//   id INTEGER, timestamp DATETIME, user_id INTEGER, session_id VARCHAR,
//   log_name VARCHAR, log_value VARCHAR
//
// timestamp as "YYYY-MM-DDTHH:mm:ss.SSSZ", the board's local time and its
// offset (getISOTimestampString, core/database.js). The rows counted:
//
//   "dl_files"   a download event; log_value the number of files
//   "ul_files"   an upload event; log_value the number of files
//   "post_msg"   a message posted to a public area; log_value its area tag
//
// one record line for each file and each post. Other rows ("login",
// "ul_file_bytes", "send_mail" for private mail, ...) count nothing.
#pragma once

#include <cstddef>
#include <string>

#include "board_log.h"

namespace boardlog {

/// The most files one row may count; a row claiming more is taken as not
/// of the format (one caller's batch, not a count of its own).
inline constexpr long MaxFilesPerRow = 9999;

/// One row of user_event_log, its columns as text.
struct EnigmaRow {
  std::string_view timestamp, log_name, log_value;
  long long user_id = 0;
};

/// Classifies one row and, for a counted one, writes its record lines,
/// each handed to `put(line, length)` (one for each file or post).
template <typename Put>
LineKind enigma_row(const EnigmaRow& row, Put&& put, Tally& tally);

/// What reading an ENiGMA½ system database gave.
enum class EnigmaRead { Ok, NotEnigma, Failed };

/// Converts the rows of user_event_log in the database file `path` (opened
/// read-only), in the order they were written; with `day` ("YYYY-MM-DD")
/// only the rows of that local date. Record lines go to `put`; `error`
/// tells what failed.
EnigmaRead read_enigma(const std::string& path, const char* day, Tally& tally,
                       void (*put)(const char* line, std::size_t length, void* context), void* context,
                       std::string& error);

/// The local date of `when` as ENiGMA½ writes it: "YYYY-MM-DD".
std::string enigma_day(long long when);

// ---- the row's conversion

/// The stamp of a timestamp "YYYY-MM-DDTHH:mm:ss...", false when it is
/// not of that form.
bool enigma_stamp(std::string_view timestamp, Stamp& stamp);
/// The number in a row's log_value: digits, and perhaps a fraction of
/// zeros ("3", "3.0", as older boards wrote it); -1 when it is no such
/// number or more than MaxFilesPerRow.
long enigma_files(std::string_view value);

template <typename Put>
LineKind enigma_row(const EnigmaRow& row, Put&& put, Tally& tally) {
  Event event;
  long records = 1;
  if (row.log_name == "dl_files") {
    event = Event::Download;
  } else if (row.log_name == "ul_files") {
    event = Event::Upload;
  } else if (row.log_name == "post_msg") {
    event = Event::Post;
  } else {
    return LineKind::Other;
  }
  Stamp stamp;
  if (!enigma_stamp(row.timestamp, stamp)) return LineKind::Foreign;
  if (event != Event::Post && (records = enigma_files(row.log_value)) < 0) return LineKind::Foreign;
  // The text: what the row said, as "ul_files 3 user 12".
  char text[64];
  const std::size_t value_size = row.log_value.size() < 24 ? row.log_value.size() : 24;
  std::size_t size = 0;
  auto add = [&](std::string_view piece) {
    for (char ch : piece)
      if (size < sizeof text) text[size++] = ch;
  };
  add(row.log_name);
  add(" ");
  add(row.log_value.substr(0, value_size));
  add(" user ");
  add(std::to_string(row.user_id));
  char line[MaxRecordLength];
  const std::size_t length = make_record(line, stamp, event, text, size);
  for (long i = 0; i < records; ++i) put(line, length);
  (event == Event::Download ? tally.downloads : event == Event::Upload ? tally.uploads : tally.posts) += records;
  return LineKind::Record;
}

}  // namespace boardlog
