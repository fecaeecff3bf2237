// SPDX-License-Identifier: GPL-2.0-or-later
// quorvane-log end to end: a board's records converted and counted by a
// configured copy of the built quorvane, whose counts must be those of a
// plain count of the board's own lines; the night's job of the two
// commands; missing, unreadable, foreign files and the log left alone.
//
// The Synchronet lines are written from its source
// (github.com/SynchronetBBS/sbbs, src/sbbs3/): logfile.cpp's sbbs_t::logline
// ("%-2.2s %s" and CR LF), answer.cpp's call line, and the texts of the
// "D-", "U+" and "P+" lines of download.cpp, qwk.cpp, upload.cpp,
// un_rep.cpp and postmsg.cpp. The ENiGMA½ databases hold the table
// user_event_log of core/database.js (github.com/NuSkooler/enigma-bbs), its
// rows named as core/user_log_name.js and core/sys_event_user_log.js name
// them, their timestamps as getISOTimestampString writes them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "quorvane_copy.h"
#include "worked_example.h"

using namespace testing_support;
using worked_example::OneDownload, worked_example::OneUpload, worked_example::OnePost;

namespace {

// The converter runs as a separate process, so these tests judge it by its exit status, its two
// output streams and the files it leaves.
const std::string QuorvaneLog = QUORVANE_LOG_BINARY;

// A day of a Synchronet board: two calls as catsyslog appends them.
const std::string SynchronetDay =
    "@  09:14p  Fri Dec 25 2026            Node   1\r\n"
    "@+ Telnet  caller.example [192.0.2.7]\r\n"
    "++ (0002)  Ada                        Logon 12 - 3\r\n"
    "D- downloaded GAME.ZIP (1048576 bytes) from Main Games\r\n"
    "D! attempted to download BIG.ZIP\r\n"
    "U+ uploaded NEW.ZIP (2048 bytes) to Main Uploads\r\n"
    "U! attempted to upload REP packet\r\n"
    "P+ posted to All on Local General\r\n"
    "P- deleted message #12\r\n"
    "   Read: 12 messages\r\n"
    "@- 09:31p  T: 17   R: 12   P:  1   E:  0   F:  0   U:   2k 1   D:   1M 1\r\n"
    "\r\n"
    "@  10:02p  Fri Dec 25 2026            Node   2\r\n"
    "D- downloaded QWK packet\r\n"
    "U+ Uploaded REP packet\r\n"
    "P+ posted QWK message on Local General\r\n"
    "P+ posted to Bob on Local General\r\n"
    "U- removed OLD.ZIP\r\n";

// What quorvane counts; the counts a board has no lines for stay 0.
using Counted = Counts;

// A plain count of a Synchronet log: lines whose first three characters
// are "D- ", "U+ " or "P+ " (the line's CR, if any, taken off).
Counted plain_count(const std::string& source) {
  // Kept apart from the converter's own code so that the two can disagree. std::getline also hands
  // over a last piece that has no line feed, so "P+ " at the very end of a source still counts.
  Counted n;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // On a line shorter than three characters compare() looks at what there is and finds it
    // unequal, so "D-" counts nothing and an empty line needs no check of its own. The space is
    // part of the test: "D-x" is no download.
    if (line.compare(0, 3, "D- ") == 0) ++n.dls;
    if (line.compare(0, 3, "U+ ") == 0) ++n.uls;
    if (line.compare(0, 3, "P+ ") == 0) ++n.posts;
  }
  return n;
}

std::string summary(const Counted& n) { return worked_example::summary_line(n); }

// The same path `log` is the converter's -o target and the log slot of the configured quorvane
// copy; that is what joins the two programs. The constructor writes the header but no log, so a
// log exists only once a test or the converter has written one.
class QuorvaneLogRun : public ::testing::Test, protected QuorvaneScratch {
 protected:
  explicit QuorvaneLogRun(Reach reach = Reach::Owner) : QuorvaneScratch(reach) {
    write_file(header, "");
    configure(log, report, header);
  }
  // quorvane-log synchronet SOURCE -o LOG, then quorvane 0 0.
  RunResult night(const std::string& source_bytes, RunResult* converted = nullptr) {
    // The source gets a name other than `log`, so that quorvane can only count what the converter
    // wrote and never the board's own lines.
    const std::string source = dir / "source.log";
    write_file(source, source_bytes);
    RunResult c = run(QuorvaneLog, {"synchronet", source, "-o", log}, RunOptions{});
    if (converted) *converted = c;
    // An ASSERT can't stand here, since gtest's fatal checks return without a value and this
    // function returns one. After a failed conversion quorvane therefore still runs, and the
    // caller's checks go on with whatever log there is.
    EXPECT_EQ(c.status, 0) << c.err;
    return run_copy({"0", "0"});
  }
};

// No case carries its expected numbers: each source is converted and counted by quorvane, and the
// printed summary must be the one that plain_count gives for the same bytes. A new case needs only
// a name and its source.
TEST_F(QuorvaneLogRun, SynchronetLinesCountAsTheBoardCountedThem) {
  const struct {
    const char* what;
    std::string source;
  } cases[] = {
      {"a day of two calls, CR LF", SynchronetDay},
      {"the same with LF", [] {
         // Only the CRs go, so the lines and their counts stay those of the case above: 2
         // downloads, 2 uploads and 3 posts.
         std::string s = SynchronetDay;
         std::erase(s, '\r');
         return s;
       }()},
      {"each counted type alone", "D- x\r\nU+ y\r\nP+ z\r\n"},
      {"types with an empty text, a last line without line end", "D- \r\nU+ \nP+ "},
      {"types that must not count", "D! a\r\nU! b\r\nP! c\r\nU- d\r\nP- e\r\n++ f\r\n@- g\r\n   D- h\r\n"},
      {"blank and short lines among them", "\r\n\nD\nD-\nU+\r\nP\r\nD- one\r\n\r\n"},
      {"a record line far longer than quorvane's line buffer",
       "U+ uploaded " + std::string(5000, 'L') + "\r\nP+ " + std::string(200, 'p') + "\n"},
      {"a CR and a Ctrl-Z inside the text", std::string("P+ a\rb\x1A c\r\nD- after\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult converted;
    const RunResult r = night(c.source, &converted);
    EXPECT_EQ(r.out, summary(plain_count(c.source)));
    const Counted n = plain_count(c.source);
    // Keeps a case from passing merely because both sides count nothing. The case of types that
    // must not count is 0 + 0 + 0 by intent; it holds a "D!", so the find adds 1 and the sum is
    // still above 0. Another case meant to count nothing would need a "D!" in it too.
    EXPECT_GT(n.dls + n.uls + n.posts + (c.source.find("D!") != std::string::npos), 0) << "a case that counts";
  }
}

TEST_F(QuorvaneLogRun, WritesOnStandardOutputAndCountsSkippedLines) {
  const std::string source = dir / "0.log";
  // Four lines, of which the second and the fourth have no known type. They are left out of the
  // output and reported on standard error, and the status stays 0.
  write_file(source, "D- x\r\nnot a line of it\r\nU+ y\n?\n");
  const RunResult r = run(QuorvaneLog, {"synchronet", source}, RunOptions{});
  EXPECT_EQ(r.status, 0);
  // Each record is padded to 33 characters, the shortest line quorvane counts: 21 spaces, the 5
  // letters of the field, a space, the 4 characters "D- x" and 2 spaces. Without the two trailing
  // spaces it would be 31 long and ignored.
  EXPECT_EQ(r.out,
            "                     Downl D- x  \r\n"
            "                     Uploa U+ y  \r\n");
  EXPECT_EQ(r.err, "quorvane-log: 2 of 4 lines not of the synchronet format, skipped\n");
  // Standard input, when no FILE is given.
  const RunResult in = run(QuorvaneLog, {"synchronet"}, RunOptions{.input = "P+ z\r\n"});
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.out, "                     Poste P+ z  \r\n");
  // With no line skipped there is no message at all, so a clean night's job prints nothing on
  // standard error.
  EXPECT_EQ(in.err, "");
}

// The night's job as install.md gives it: today's file, by its dated name.
TEST_F(QuorvaneLogRun, NightsJobOnTodaysSynchronetLog) {
  const std::string logs = dir / "logs";
  std::filesystem::create_directory(logs);
  // The file's name comes from the local date, as month, day and two-digit year: 25 December 2026
  // gives "122526.log".
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char name[32];
  std::strftime(name, sizeof name, "%m%d%y.log", &tm);
  write_file(logs + "/" + name, SynchronetDay);
  // A neighbour in the same directory that --today must pass over. Were it read as well, the
  // downloads would be 3 and not 2.
  write_file(logs + "/010199.log", "D- another day\r\n");
  // The && lets quorvane run only after a conversion that returned 0. The paths are in single
  // quotes for the shell, and ./quorvane is found because the shell starts in the scratch
  // directory.
  const RunResult job = run_shell("'" + QuorvaneLog + "' synchronet --today '" + logs + "' -o '" + log +
                                      "' && ./quorvane 10 5",
                                  {.cwd = dir.path()});
  EXPECT_EQ(job.status, 0) << job.err;
  EXPECT_EQ(job.out, summary(2 * OneDownload + 2 * OneUpload + 3 * OnePost));
  // The numbers above are written by hand and these come from plain_count, so a mistake in
  // plain_count itself shows up here too.
  EXPECT_EQ(job.out, summary(plain_count(SynchronetDay)));
  EXPECT_TRUE(file_exists(report));
}

TEST_F(QuorvaneLogRun, BadSourcesLeaveTheLogAlone) {
  // `good` converts without trouble by itself. Named before a bad source, it shows that one
  // failing source is enough to leave the log as it was, even when an earlier one could be read.
  const std::string good = dir / "good.log", foreign = dir / "foreign.txt", subdir = dir / "sub";
  write_file(good, "D- x\r\n");
  write_file(foreign, "Dec 25 21:00:01 host sshd[1]: session opened\nanother line\n");
  std::filesystem::create_directory(subdir);
  // Status 1 is a source that can't be used, 2 a wrong command line. An empty err means that the
  // text is not compared, only its number of lines. In the messages / binds tighter than +, so dir
  // / "none.log" becomes a path before it is joined to the rest.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a missing file", {"synchronet", good, dir / "none.log", "-o", log}, 1,
       "quorvane-log: can't open " + dir / "none.log" + ": No such file or directory\n"},
      {"a foreign file", {"synchronet", good, foreign, "-o", log}, 1,
       "quorvane-log: " + foreign + ": not a synchronet log\n"},
      {"a directory", {"synchronet", subdir, "-o", log}, 1,
       "quorvane-log: can't read " + subdir + ": Is a directory\n"},
      {"no today's file", {"synchronet", "--today", subdir, "-o", log}, 1, ""},
      {"an endless device", {"synchronet", "/dev/zero", "-o", log}, 1,
       "quorvane-log: /dev/zero is an endless device; not read\n"},
      {"an unknown format", {"pcboard", good, "-o", log}, 2, ""},
      {"--today with a FILE", {"synchronet", "--today", subdir, good, "-o", log}, 2, ""},
      {"an unknown option", {"synchronet", "--nonsense", good}, 2, ""},
      {"-o without its LOG", {"synchronet", good, "-o"}, 2, ""},
      {"no FORMAT", {}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that a log spoilt by one case can't make the following ones
    // fail.
    write_file(log, "yesterday's log\r\n");
    const RunResult r = run(QuorvaneLog, c.args, RunOptions{});
    EXPECT_EQ(r.status, c.status);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    // A wrong command line gives four lines on standard error, a source that can't be used gives
    // exactly one.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 4 : 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(log), "yesterday's log\r\n");
  }
}

TEST_F(QuorvaneLogRun, ReplacedLogKeepsItsModeAndHelpAndVersion) {
  write_file(log, "old\r\n");
  // 0640 differs from the 0644 that a newly made file gets under the common umask 022, so a
  // replacement that did not carry the old mode over would be noticed.
  ASSERT_EQ(chmod(log.c_str(), 0640), 0);
  const std::string source = dir / "s.log";
  write_file(source, "P+ z\r\n");
  ASSERT_EQ(run(QuorvaneLog, {"synchronet", source, "-o", log}, RunOptions{}).status, 0);
  EXPECT_EQ(read_file(log), "                     Poste P+ z  \r\n");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  // st_mode also holds the file's type; the mask 07777 leaves the permission bits with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const RunResult help = run(QuorvaneLog, {"--help"}, RunOptions{});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quorvane-log FORMAT"), std::string::npos);
  const RunResult version = run(QuorvaneLog, {"--version"}, RunOptions{});
  EXPECT_EQ(version.status, 0);
  // The version is joined to its neighbours as adjacent string literals, so QUORVANE_VERSION must
  // be defined as a quoted string.
  EXPECT_EQ(version.out, "quorvane-log (Quorvane) " QUORVANE_VERSION "\n");
}

// A source whose permissions refuse reading (mode 0). Run by root, the
// program runs as user nobody; it and its files lie where nobody reaches.
TEST(QuorvaneLogPermissions, UnreadableSourceIsNamedAndTheLogLeftAlone) {
  ScratchDir dir(Reach::AnyUser);
  if (!dir.reachable() && geteuid() == 0) GTEST_SKIP() << "no temporary directory here that user nobody can reach";
  const std::string program = dir / "quorvane-log", source = dir / "secret.log", log = dir / "activity.log";
  std::filesystem::copy_file(QuorvaneLog, program);
  write_file(source, "D- x\r\n");
  write_file(log, "yesterday's log\r\n");
  // Anyone may write the log, so when it is found unchanged the reason is that the converter left
  // it alone and not that user nobody was refused.
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  // Mode 0 does not keep root from reading, which is why the run below asks for drop_root.
  ASSERT_EQ(chmod(source.c_str(), 0), 0);
  const RunResult r = run(program, {"synchronet", source, "-o", log}, {.drop_root = true});
  // The status means a skip only when the test runs as root. For any other user it falls through
  // to the checks below and fails there.
  if (r.status == CannotDropRoot && geteuid() == 0)
    GTEST_SKIP() << "run as root, and this system does not let a child run as user nobody";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvane-log: can't open " + source + ": Permission denied\n");
  EXPECT_EQ(read_file(log), "yesterday's log\r\n");
}

// ---- ENiGMA½

struct EnigmaRow {
  std::string timestamp, name, value;
};

// Writes an ENiGMA½ system database at `path` holding `rows`.
void write_enigma_db(const std::string& path, const std::vector<EnigmaRow>& rows) {
  // The ASSERTs in this function return from it alone; the calling test goes on, with a database
  // that may be missing or empty.
  sqlite3* db;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The WAL mode is stored in the database file, so whoever opens it later finds it in that mode.
  // The UNIQUE clause limits what rows a test may give: user_id and session_id are the same for
  // all of them, so two rows must differ in timestamp or name.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL;"
                         "CREATE TABLE IF NOT EXISTS user_event_log (id INTEGER PRIMARY KEY,"
                         " timestamp DATETIME NOT NULL, user_id INTEGER NOT NULL, session_id VARCHAR NOT NULL,"
                         " log_name VARCHAR NOT NULL, log_value VARCHAR NOT NULL,"
                         " UNIQUE(timestamp, user_id, session_id, log_name))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const EnigmaRow& r : rows) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db,
                       "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value)"
                       " VALUES (?, 7, 's1', ?, ?)",
                       -1, &st, nullptr);
    // Parameters are numbered from 1, the length -1 means up to the NUL, and SQLITE_TRANSIENT has
    // SQLite take its own copy of the text.
    sqlite3_bind_text(st, 1, r.timestamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, r.value.c_str(), -1, SQLITE_TRANSIENT);
    // A row that repeats another's timestamp and name breaks the UNIQUE clause; the step then does
    // not return SQLITE_DONE and the test fails here.
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  // Each statement is finalized before this, since sqlite3_close refuses a connection that still
  // has open ones. Closing the last connection also moves the WAL's contents into the database
  // file.
  sqlite3_close(db);
}

// A plain count of the board's records, by SQL: the files of the download
// and upload rows, the post rows (those of `day` alone when it is given).
Counted enigma_count(const std::string& path, const std::string& day = "") {
  Counted n;
  sqlite3* db;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Begins with AND because it is put after the WHERE on log_name. The day is compared as text
  // with the first ten characters, "2026-12-25" for instance, whatever offset the timestamp ends
  // in.
  const std::string where = day.empty() ? "" : " AND substr(timestamp, 1, 10) = '" + day + "'";
  for (auto [name, count] : {std::pair{"dl_files", &n.dls}, {"ul_files", &n.uls}, {"post_msg", &n.posts}}) {
    // A post row is one post and its value an area's name, so rows are counted; the other two hold
    // a number of files, which is added up. The cast turns "2.0" into 2, and total() gives 0 where
    // sum() would give NULL for no rows. `name` is made a string because == on two char pointers
    // would compare addresses.
    const std::string what = std::string(name) == "post_msg" ? "count(*)" : "total(CAST(log_value AS INTEGER))";
    const std::string sql = "SELECT " + what + " FROM user_event_log WHERE log_name = '" + name + "'" + where;
    sqlite3_stmt* st;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    // An aggregate without GROUP BY gives one row even when nothing matches, so SQLITE_ROW is
    // expected for an empty day too.
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    *count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

TEST_F(QuorvaneLogRun, EnigmaRowsCountAsTheBoardCountedThem) {
  const std::string board = dir / "system.sqlite3";
  const std::vector<EnigmaRow> rows = {
      {"2026-12-25T21:00:00.000-07:00", "login", "1"},
      {"2026-12-25T21:01:00.000-07:00", "dl_files", "3"},
      {"2026-12-25T21:01:00.000-07:00", "dl_file_bytes", "3145728"},
      {"2026-12-25T21:02:00.000-07:00", "ul_files", "1"},
      {"2026-12-25T21:02:00.000-07:00", "ul_file_bytes", "2048"},
      {"2026-12-25T21:03:00.000-07:00", "post_msg", "local_general"},
      {"2026-12-25T21:04:00.000-07:00", "send_mail", "1"},
      {"2026-12-25T21:05:00.000-07:00", "post_msg", "fsx_bbs"},
      {"2026-12-25T21:06:00.000-07:00", "ul_files", "2.0"},
      {"2026-12-25T21:07:00.000-07:00", "logoff", "7"},
  };
  write_enigma_db(board, rows);
  const RunResult c = run(QuorvaneLog, {"enigma", board, "-o", log}, RunOptions{});
  EXPECT_EQ(c.status, 0) << c.err;
  // Rows of other names, such as login or dl_file_bytes, are passed over without the message that
  // skipped Synchronet lines get.
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(run_copy({"0", "0"}).out, summary(enigma_count(board)));
  // Holds the SQL count itself to numbers worked out by hand: downloads 3, uploads 1 + 2 = 3,
  // posts 2. The two byte rows must add nothing.
  EXPECT_EQ(enigma_count(board), 3 * OneDownload + 3 * OneUpload + 2 * OnePost);
}

// The night's job on an ENiGMA½ board: today's rows of db/system.sqlite3.
TEST_F(QuorvaneLogRun, NightsJobOnTodaysEnigmaRows) {
  const std::string db_dir = dir / "db";
  std::filesystem::create_directory(db_dir);
  char today[16], yesterday[16];
  const std::time_t now = std::time(nullptr), before = now - 86400;
  std::tm tm{};
  // localtime_r returns the tm it filled, and strftime has used it up before the next statement
  // fills it again, so one tm serves both dates.
  std::strftime(today, sizeof today, "%Y-%m-%d", localtime_r(&now, &tm));
  std::strftime(yesterday, sizeof yesterday, "%Y-%m-%d", localtime_r(&before, &tm));
  // Yesterday's row is there to be left out: with its 5 files the downloads would be 7 and not 2.
  write_enigma_db(db_dir + "/system.sqlite3", {{std::string(yesterday) + "T23:59:59.000+00:00", "dl_files", "5"},
                                               {std::string(today) + "T00:10:00.000+00:00", "dl_files", "2"},
                                               {std::string(today) + "T00:11:00.000+00:00", "post_msg", "x"},
                                               {std::string(today) + "T00:12:00.000+00:00", "ul_files", "1"}});
  const RunResult job = run_shell("'" + QuorvaneLog + "' enigma --today '" + db_dir + "' -o '" + log +
                                      "' && ./quorvane 10 5",
                                  {.cwd = dir.path()});
  EXPECT_EQ(job.status, 0) << job.err;
  EXPECT_EQ(job.out, summary(2 * OneDownload + OneUpload + OnePost));
  EXPECT_EQ(job.out, summary(enigma_count(db_dir + "/system.sqlite3", today)));
}

TEST_F(QuorvaneLogRun, EnigmaSourcesThatAreNotTheBoards) {
  const std::string text = dir / "text.log", other = dir / "other.sqlite3";
  // The line would count as a download under the synchronet format, so it is the named format that
  // decides here and not what the file looks like.
  write_file(text, "D- this is a Synchronet line, not a database\r\n");
  sqlite3* db;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  // A valid SQLite file, so opening it succeeds and only the absence of user_event_log can have it
  // refused.
  sqlite3_exec(db, "CREATE TABLE users (id INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err_begins;
  } cases[] = {
      {"a text file", {"enigma", text, "-o", log}, 1, "quorvane-log: " + text + ": not an enigma database"},
      {"a database without the table", {"enigma", other, "-o", log}, 1,
       "quorvane-log: " + other + ": not an enigma database"},
      {"a missing database", {"enigma", dir / "none.sqlite3", "-o", log}, 1,
       "quorvane-log: can't open " + dir / "none.sqlite3" + ": No such file or directory"},
      {"no database today", {"enigma", "--today", dir / "nodb", "-o", log}, 1, "quorvane-log: can't open "},
      {"standard input", {"enigma", "-o", log}, 2, "quorvane-log: enigma reads a database FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(log, "yesterday's log\r\n");
    const RunResult r = run(QuorvaneLog, c.args, RunOptions{});
    EXPECT_EQ(r.status, c.status);
    // Only the beginning is compared, which leaves the rest of the message free. Output shorter
    // than the expected beginning compares unequal, so an empty message fails.
    EXPECT_EQ(r.err.compare(0, c.err_begins.size(), c.err_begins), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 4 : 1) << r.err;
    EXPECT_EQ(read_file(log), "yesterday's log\r\n");
  }
}

TEST(QuorvaneLogPermissions, UnreadableEnigmaDatabaseIsNamed) {
  ScratchDir dir(Reach::AnyUser);
  if (!dir.reachable() && geteuid() == 0) GTEST_SKIP() << "no temporary directory here that user nobody can reach";
  const std::string program = dir / "quorvane-log", board = dir / "system.sqlite3", log = dir / "activity.log";
  std::filesystem::copy_file(QuorvaneLog, program);
  write_enigma_db(board, {{"2026-12-25T21:01:00.000-07:00", "dl_files", "1"}});
  write_file(log, "yesterday's log\r\n");
  ASSERT_EQ(chmod(log.c_str(), 0666), 0);
  // The mode is taken away only after write_enigma_db has made and filled the file, which needs to
  // open it for writing.
  ASSERT_EQ(chmod(board.c_str(), 0), 0);
  const RunResult r = run(program, {"enigma", board, "-o", log}, {.drop_root = true});
  if (r.status == CannotDropRoot && geteuid() == 0)
    GTEST_SKIP() << "run as root, and this system does not let a child run as user nobody";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvane-log: can't open " + board + ": Permission denied\n");
  EXPECT_EQ(read_file(log), "yesterday's log\r\n");
}

}  // namespace
