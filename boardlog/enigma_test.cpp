// SPDX-License-Identifier: GPL-2.0-or-later
// ENiGMA½'s user event log: rows as the board writes them, in a database
// made with the table of core/database.js (github.com/NuSkooler/enigma-bbs),
// the row names of core/user_log_name.js and sys_event_user_log.js, and the
// timestamps of getISOTimestampString ("YYYY-MM-DDTHH:mm:ss.SSSZ").
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "enigma.h"

namespace {

using boardlog::EnigmaRead;
using boardlog::Tally;

// The columns that differ between cases; EnigmaDb supplies the user and the session itself.
struct Row {
  const char* timestamp;
  const char* name;
  const char* value;
};

// A database with ENiGMA½'s user_event_log holding `rows`.
class EnigmaDb {
 public:
  // Creates the file, fills it and closes it, so that read_enigma opens it by its path as it would
  // a board's. With `with_table` false it is a valid database that lacks user_event_log; `rows`
  // must then be empty.
  explicit EnigmaDb(const std::vector<Row>& rows, bool with_table = true) {
    char name[] = "/tmp/enigma-test-XXXXXX";
    // mkstemp writes the chosen name into the array. The empty file it leaves is a valid new
    // database to SQLite.
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    sqlite3* db;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // WAL mode is kept in the file itself, so the later read-only connection meets it too.
    exec(db, "PRAGMA journal_mode = WAL");
    if (with_table)
      exec(db,
           "CREATE TABLE IF NOT EXISTS user_event_log (id INTEGER PRIMARY KEY, timestamp DATETIME NOT NULL,"
           " user_id INTEGER NOT NULL, session_id VARCHAR NOT NULL, log_name VARCHAR NOT NULL,"
           " log_value VARCHAR NOT NULL, UNIQUE(timestamp, user_id, session_id, log_name))");
    else
      exec(db, "CREATE TABLE users (id INTEGER)");
    // Users are numbered from 1 in the order of the rows, which is where "user 1" to "user 3" in
    // the expected lines come from.
    int user = 1;
    for (const Row& r : rows) {
      sqlite3_stmt* st;
      sqlite3_prepare_v2(db, "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value)"
                             " VALUES (?, ?, 'abc', ?, ?)", -1, &st, nullptr);
      // SQLITE_STATIC makes no copy; the strings of `rows` outlive the statement.
      sqlite3_bind_text(st, 1, r.timestamp, -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, user++);
      sqlite3_bind_text(st, 3, r.name, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, r.value, -1, SQLITE_STATIC);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }
  ~EnigmaDb() {
    // WAL mode can leave two more files beside the database. Removing one that is not there merely
    // fails, and the result is ignored.
    for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
  }
  static void exec(sqlite3* db, const char* sql) { EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  std::string path;
};

// read_enigma takes a plain function pointer, so the lambda captures nothing and gets the vector
// through the context pointer. Lines are appended, never cleared, and the error text is dropped.
EnigmaRead convert(const std::string& path, const char* day, Tally& tally, std::vector<std::string>& lines) {
  std::string error;
  return boardlog::read_enigma(
      path, day, tally,
      [](const char* line, std::size_t length, void* to) {
        static_cast<std::vector<std::string>*>(to)->emplace_back(line, length);
      },
      &lines, error);
}

// Each row gets a database of its own, so its counts stand alone. Names are compared exactly, so
// "DL_FILES" is just another row, and a count of 0 gives no line without being skipped.
TEST(Enigma, EachRowCountsItsFilesAndPosts) {
  const struct {
    Row row;
    long downloads, uploads, posts, skipped;
  } cases[] = {
      {{"2026-12-25T21:07:44.123-07:00", "dl_files", "1"}, 1, 0, 0, 0},
      {{"2026-12-25T21:07:44.123-07:00", "dl_files", "3"}, 3, 0, 0, 0},
      {{"2026-12-25T21:07:45.000+01:00", "ul_files", "2"}, 0, 2, 0, 0},
      {{"2026-12-25T21:07:45.000+01:00", "ul_files", "2.0"}, 0, 2, 0, 0},  // as older boards wrote numbers
      {{"2026-12-25T21:07:46.000Z", "post_msg", "fsx_gen"}, 0, 0, 1, 0},
      {{"2026-12-25T21:07:46.000Z", "post_msg", ""}, 0, 0, 1, 0},
      {{"2026-12-25T21:07:46.000Z", "post_msg", "two\r\nlines\x1A"}, 0, 0, 1, 0},
      {{"2026-12-25T21:07:47.000Z", "ul_file_bytes", "2048"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "dl_file_bytes", "4096"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "send_mail", "1"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "login", "1"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "DL_FILES", "1"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "dl_files", "0"}, 0, 0, 0, 0},
      {{"2026-12-25T21:07:47.000Z", "dl_files", "two"}, 0, 0, 0, 1},
      {{"2026-12-25T21:07:47.000Z", "dl_files", "2.5"}, 0, 0, 0, 1},
      {{"2026-12-25T21:07:47.000Z", "dl_files", "10000"}, 0, 0, 0, 1},
      {{"2026-12-25T21:07:47.000Z", "dl_files", "-1"}, 0, 0, 0, 1},
      {{"Invalid date", "ul_files", "1"}, 0, 0, 0, 1},
      {{"2026-13-25T21:07:47", "post_msg", "x"}, 0, 0, 0, 1},
      {{"2026-12-25 21:07:47", "post_msg", "x"}, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row.name) + " " + c.row.value + " at " + c.row.timestamp);
    EnigmaDb db({c.row});
    Tally tally;
    std::vector<std::string> lines;
    // A row that is not of the format is only skipped; the read as a whole still succeeds.
    ASSERT_EQ(convert(db.path, nullptr, tally, lines), EnigmaRead::Ok);
    EXPECT_EQ(tally.downloads, c.downloads);
    EXPECT_EQ(tally.uploads, c.uploads);
    EXPECT_EQ(tally.posts, c.posts);
    EXPECT_EQ(tally.skipped, c.skipped);
    // One line for each file, not for each row: "dl_files" with "3" gives three.
    ASSERT_EQ(static_cast<long>(lines.size()), c.downloads + c.uploads + c.posts);
    for (const std::string& line : lines) {
      EXPECT_GE(line.size(), 33u);
      EXPECT_LE(line.size(), boardlog::MaxRecordLength);
      // Index 18 is the last digit of the seconds, the one part of the time in which the counted
      // rows differ. The hour stays 21 whatever the offset, and four blanks stand for the missing
      // node.
      EXPECT_EQ(line.substr(0, 21), "12/25/26 21:07:4" + std::string(1, c.row.timestamp[18]) + "    ");
      // This matters for the post whose value holds CR, LF and 0x1A, each of which has to come out
      // as a blank.
      EXPECT_EQ(line.find_first_of("\r\n\x1A"), std::string::npos);
    }
  }
}

// Four rows give five lines, since the upload of two files is written twice. The first and last
// rows lie just outside the 25th and must drop out when that day is asked for.
TEST(Enigma, RecordLinesAndTodaysRows) {
  EnigmaDb db({{"2026-12-24T23:59:59.999-07:00", "dl_files", "1"},
               {"2026-12-25T00:00:00.000-07:00", "ul_files", "2"},
               {"2026-12-25T09:30:12.250-07:00", "post_msg", "local_general"},
               {"2026-12-26T00:00:01.000-07:00", "dl_files", "1"}});
  Tally tally;
  std::vector<std::string> lines;
  ASSERT_EQ(convert(db.path, nullptr, tally, lines), EnigmaRead::Ok);
  ASSERT_EQ(lines.size(), 5u);
  // The .999 is cut off and not rounded, so the line stays on the 24th.
  EXPECT_EQ(lines[0], "12/24/26 23:59:59    Downl dl_files 1 user 1");
  EXPECT_EQ(lines[1], "12/25/26 00:00:00    Uploa ul_files 2 user 2");
  EXPECT_EQ(lines[2], lines[1]);
  EXPECT_EQ(lines[3], "12/25/26 09:30:12    Poste post_msg local_general user 3");
  // convert() appends and the counts add up, so the second read needs an empty vector and a new
  // tally.
  lines.clear();
  Tally today;
  ASSERT_EQ(convert(db.path, "2026-12-25", today, lines), EnigmaRead::Ok);
  // Two lines for the upload row and one for the post. The first row would fall on the 25th in
  // UTC, so the day is matched as the timestamp writes it.
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(today.downloads, 0);
  EXPECT_EQ(today.uploads, 2);
  EXPECT_EQ(today.posts, 1);
}

// Two ways to be NotEnigma: a real database without the table, and a file that is no database.
// Both show when the query is prepared, not when the file is opened.
TEST(Enigma, DatabasesThatAreNotTheBoards) {
  EnigmaDb other({}, false);
  Tally tally;
  std::vector<std::string> lines;
  EXPECT_EQ(convert(other.path, nullptr, tally, lines), EnigmaRead::NotEnigma);
  char name[] = "/tmp/enigma-text-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_EQ(write(fd, "D- not a database at all, but long enough to be read as one\n", 61), 61);
  close(fd);
  EXPECT_EQ(convert(name, nullptr, tally, lines), EnigmaRead::NotEnigma);
  unlink(name);
  // Both reads were given the same vector, so this covers the two of them.
  EXPECT_TRUE(lines.empty());
}

// One moment falls on two dates depending on TZ, which shows that the day is the local one.
TEST(Enigma, TodayIsTheLocalDate) {
  const char* old = getenv("TZ");
  // Copied before setenv, which may make the pointer from getenv stale; `old` itself is used later
  // only to tell whether TZ was set.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(boardlog::enigma_day(1798148000), "2026-12-24");
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(boardlog::enigma_day(1798148000), "2026-12-25");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
