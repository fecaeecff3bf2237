// SPDX-License-Identifier: GPL-2.0-or-later
// ENiGMA½'s user event log read from its SQLite system database (enigma.h).
#include "enigma.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

namespace boardlog {

namespace {

// The caller must make sure that `at + count` lies within `text`; enigma_stamp does so with its
// size check. Signs and blanks are refused.
bool digits_at(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// A NULL column gives an empty view. The view points into SQLite's own memory and ends with the
// next step or the finalize.
std::string_view column(sqlite3_stmt* statement, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
              : std::string_view();
}

}  // namespace

// On false, `stamp` is left as it was. What follows the seconds is ignored, so the local time is
// not shifted by its offset.
bool enigma_stamp(std::string_view t, Stamp& stamp) {
  // "2026-12-25T21:07:44": the separators where they stand, digits between.
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return false;
  // The year and the other numbers serve only for the checks; the stamp is copied from the
  // characters.
  unsigned year, month, day, hour, minute, second;
  if (!digits_at(t, 0, 4, year) || !digits_at(t, 5, 2, month) || !digits_at(t, 8, 2, day) ||
      !digits_at(t, 11, 2, hour) || !digits_at(t, 14, 2, minute) || !digits_at(t, 17, 2, second))
    return false;
  // A second of 60 is let through, as in a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  // "MM/DD/YY hh:mm:ss    ": ENiGMA½ keeps no node in the row.
  char* s = stamp.text;
  stamp.clear();
  // "2026-12-25" becomes "12/25/26".
  s[0] = t[5], s[1] = t[6], s[2] = '/', s[3] = t[8], s[4] = t[9], s[5] = '/', s[6] = t[2], s[7] = t[3];
  for (int i = 0; i < 8; ++i) s[9 + i] = t[11 + i];
  return true;
}

// "3" and "3.0" give 3 and "0" gives 0; "3.", "2.5" and an empty text give -1.
long enigma_files(std::string_view value) {
  std::size_t i = 0;
  long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // Tested at each digit, so a long run of digits cannot overflow `n`.
    if (n > MaxFilesPerRow) return -1;
  }
  if (i == 0) return -1;
  if (i < value.size()) {
    if (value[i] != '.' || i + 1 == value.size()) return -1;
    for (++i; i < value.size(); ++i)
      if (value[i] != '0') return -1;
  }
  return n;
}

std::string enigma_day(long long when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// `tally` is added to, not reset. When a step fails midway, the lines already handed to `put` stay
// there.
EnigmaRead read_enigma(const std::string& path, const char* day, Tally& tally,
                       void (*put)(const char* line, std::size_t length, void* context), void* context,
                       std::string& error) {
  sqlite3* db = nullptr;
  // Read-only, never created; the board may be writing it meanwhile (it
  // keeps it in WAL mode), so a lock is waited for a while.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open may still leave a handle to close; closing null does nothing.
    sqlite3_close(db);
    return EnigmaRead::Failed;
  }
  // Up to ten seconds, in milliseconds.
  sqlite3_busy_timeout(db, 10000);
  const char* sql = day ? "SELECT timestamp, log_name, log_value, user_id FROM user_event_log"
                          " WHERE substr(timestamp, 1, 10) = ?1 ORDER BY id"
                        : "SELECT timestamp, log_name, log_value, user_id FROM user_event_log ORDER BY id";
  sqlite3_stmt* statement = nullptr;
  rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    // Not a database, or one without the table: not ENiGMA½'s.
    error = sqlite3_errmsg(db);
    // The low byte of an extended result code is its primary code.
    const int primary = rc & 0xFF;
    sqlite3_close(db);
    return primary == SQLITE_ERROR || primary == SQLITE_NOTADB ? EnigmaRead::NotEnigma : EnigmaRead::Failed;
  }
  // Only the query with the date has a parameter to bind.
  if (day) sqlite3_bind_text(statement, 1, day, -1, SQLITE_TRANSIENT);
  auto to_put = [put, context](const char* line, std::size_t length) { put(line, length, context); };
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // Its views hold until the next step, so the row is used up within this pass.
    EnigmaRow row;
    row.timestamp = column(statement, 0);
    row.log_name = column(statement, 1);
    row.log_value = column(statement, 2);
    row.user_id = sqlite3_column_int64(statement, 3);
    ++tally.lines;
    if (enigma_row(row, to_put, tally) == LineKind::Foreign) ++tally.skipped;
  }
  const bool ok = rc == SQLITE_DONE;
  // Read before the close, which ends the connection that owns the message.
  if (!ok) error = sqlite3_errmsg(db);
  // The statement goes first: sqlite3_close refuses while one is open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return ok ? EnigmaRead::Ok : EnigmaRead::Failed;
}

}  // namespace boardlog
