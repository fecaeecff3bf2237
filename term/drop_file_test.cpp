// SPDX-License-Identifier: GPL-2.0-or-later
#include "drop_file.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door_link.h"

namespace term {
namespace {

// The lines joined with CR LF, as the boards write them.
std::string Crlf(const std::vector<std::string>& lines) {
  // Tests the drop file parser on sample files and the socket helpers on a real loopback
  // connection. The builders return a sample as a list of lines, with default arguments so that a
  // case names just the fields it changes, and Crlf or a case's own lambda joins the lines into
  // the text to parse. One table holds files that must parse and the values expected, the other
  // holds files that must be refused and the exact error text.
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The samples of the published descriptions (see drop_file.h), with the
// fields this reads changed where a case says so.
std::vector<std::string> Door32(const char* comm = "2", const char* handle = "5", const char* baud = "38400",
                                const char* minutes = "30", const char* emulation = "1") {
  return {comm, handle, baud, "Mystic 1.12", "1", "Jose Canseco", "Jose", "20", minutes, emulation, "1"};
}

std::vector<std::string> DoorSys(const char* graphics = "GR", const char* rows = "50",
                                 const char* seconds = "7560") {
  std::vector<std::string> l = {"COM1:", "2400", "8", "1", "19200", "Y", "Y", "Y", "Y", "Rick Greer",
                                "Lewisville, Tx.", "214 221-7814", "214 221-7814", "PASSWORD", "110", "1456",
                                "03/14/88", seconds, "126", graphics, rows, "Y", "1,2,3,4,5,6,7", "7",
                                "01/01/99", "1", "Y", "0", "0", "0", "999999"};
  for (int i = 32; i <= 52; ++i) l.push_back("0");
  return l;
}

std::vector<std::string> DorInfo(const char* rate = "2400 BAUD,N,8,1", const char* graphics = "1",
                                 const char* minutes = "60") {
  return {"Dix Bates Gates BBS", "Dick", "Dennison", "COM1", rate, "0", "Jose", "Canseco", "Middletown NY",
          graphics, "10", minutes, "-1"};
}

// For DOOR.SYS and DORINFO the expected Local and -1 are DropFile's defaults, as those readers set
// neither. The names "d32" and "info.txt" match no kind, so these cases pass by content alone.
TEST(DropFile, ReadsTheFieldsOfEachKind) {
  struct Case {
    const char* what;
    std::string name, text;
    DropFileKind kind;
    CommType comm;
    int handle;
    std::int64_t baud;
    bool ansi;
    int rows;
    std::int64_t seconds;
  } cases[] = {
      {"DOOR32.SYS, a telnet socket", "door32.sys", Crlf(Door32()), DropFileKind::Door32Sys, CommType::Telnet, 5,
       38400, true, 0, 1800},
      {"DOOR32.SYS, local and ASCII", "DOOR32.SYS", Crlf(Door32("0", "0", "0", "2", "0")),
       DropFileKind::Door32Sys, CommType::Local, 0, 0, false, 0, 120},
      {"DOOR32.SYS, RIP speaks ANSI", "d32", Crlf(Door32("1", "7", "9600", "5", "3")), DropFileKind::Door32Sys,
       CommType::Serial, 7, 9600, true, 0, 300},
      {"DOOR.SYS, 50 rows", "door.sys", Crlf(DoorSys()), DropFileKind::DoorSys, CommType::Local, -1, 2400, true,
       50, 7560},
      {"DOOR.SYS, 31 lines, no graphics", "Door.Sys",
       [] {
         std::vector<std::string> l = DoorSys("NG", "24", "90");
         // Exactly the 31 lines ReadDoorSys asks for, so the shorter form is tested at its limit.
         l.resize(31);
         return Crlf(l);
       }(),
       DropFileKind::DoorSys, CommType::Local, -1, 2400, false, 24, 90},
      {"DOOR.SYS, page length 0", "door.sys", Crlf(DoorSys("gr", "0")), DropFileKind::DoorSys, CommType::Local, -1,
       2400, true, 0, 7560},
      {"DORINFO1.DEF", "DORINFO1.DEF", Crlf(DorInfo()), DropFileKind::DorInfo, CommType::Local, -1, 2400, true, 0,
       3600},
      {"DORINFO3.DEF, RBBS's 2, 12 lines, LF only", "dorinfo3.def",
       [] {
         std::string s;
         for (const std::string& l : DorInfo("0 BAUD,N,8,1", "2", "1")) s += l + "\n";
         // Cuts from the last "-1", the 13th line, and keeps the line feed before it: 12 lines,
         // the least ReadDorInfo takes.
         return s.substr(0, s.rfind("-1"));
       }(),
       DropFileKind::DorInfo, CommType::Local, -1, 0, true, 0, 60},
      {"DORINFO1.DEF, no graphics, by content alone", "info.txt", Crlf(DorInfo("14400 BAUD,N,8,1", "0")),
       DropFileKind::DorInfo, CommType::Local, -1, 14400, false, 0, 3600},
  };
  for (const Case& c : cases) {
    DropFile d;
    std::string error;
    // Stops the test on a refusal, since the fields compared below would then hold no parsed
    // values.
    ASSERT_TRUE(ParseDropFile(c.name, c.text, d, error)) << c.what << ": " << error;
    EXPECT_EQ(d.kind, c.kind) << c.what;
    EXPECT_EQ(d.comm, c.comm) << c.what;
    EXPECT_EQ(d.handle, c.handle) << c.what;
    EXPECT_EQ(d.baud, c.baud) << c.what;
    EXPECT_EQ(d.ansi, c.ansi) << c.what;
    EXPECT_EQ(d.rows, c.rows) << c.what;
    EXPECT_EQ(d.seconds_left, c.seconds) << c.what;
  }
}

TEST(DropFile, RefusesWhatItCannotReadWithTheReason) {
  std::vector<std::string> cut = Door32();
  cut.resize(9);
  std::vector<std::string> short_door_sys = DoorSys();
  short_door_sys.resize(20);
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"door32.sys", Crlf(cut), "a DOOR32.SYS cut short: 9 lines, 11 wanted"},
      {"door32.sys", Crlf(Door32("3")), "DOOR32.SYS line 1 is not a comm type 0, 1 or 2: '3'"},
      {"door32.sys", Crlf(Door32("2", "five")), "DOOR32.SYS line 2 is not a comm or socket handle: 'five'"},
      {"door32.txt", Crlf(Door32("2", "five")), "not a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file"},
      {"DOOR32.SYS", "", "a DOOR32.SYS cut short: 0 lines, 11 wanted"},
      {"door32.sys", Crlf(Door32("2", "5", "38400", "-1")), "DOOR32.SYS line 9 is not the time left in minutes: '-1'"},
      {"door.sys", Crlf(short_door_sys), "a DOOR.SYS cut short: 20 lines, 31 wanted"},
      {"door.sys", Crlf(DoorSys("COLOR")), "DOOR.SYS line 20 is not a graphics mode GR, NG, 7E or RIP: 'COLOR'"},
      {"door.sys", Crlf(DoorSys("GR", "3")), "DOOR.SYS line 21 is not a page length of 5 lines or more (or 0): '3'"},
      {"door.sys", Crlf(DoorSys("GR", "25", "")), "DOOR.SYS line 18 is not the seconds remaining: ''"},
      {"dorinfo1.def", Crlf(DorInfo("FAST BAUD")), "DORINFO1.DEF line 5 is not a rate such as 2400 BAUD,N,8,1: 'FAST BAUD'"},
      {"notes.txt", "hello\r\n", "not a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file"},
  };
  for (const Case& c : cases) {
    DropFile d;
    std::string error;
    EXPECT_FALSE(ParseDropFile(c.name, c.text, d, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  DropFile d;
  std::string error;
  // The end of the message is the system's own text for a missing file, so the comparison depends
  // on its wording.
  EXPECT_FALSE(ReadDropFile("/nonexistent/door32.sys", d, error));
  EXPECT_EQ(error, "cannot read the drop file /nonexistent/door32.sys: No such file or directory");
}

TEST(DoorLink, ConnectsToALocalPortAndTellsSockets) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system pick a free one at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  // Reads back the port that was picked, in network byte order, hence the ntohs below.
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::string error;
  // The listen queue completes the connection before accept is called, so one thread can play both
  // ends without blocking.
  int fd = ConnectTo("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_TRUE(IsSocket(fd));
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // A byte sent on one end and read on the other shows that the returned descriptor is the
  // accepted connection.
  ASSERT_EQ(write(fd, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(accepted, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(fd);
  close(accepted);
  close(listener);
  EXPECT_FALSE(IsSocket(-1));
  // Without a colon both host and port come out empty, so this is refused before a name is looked
  // up.
  EXPECT_EQ(ConnectTo("localhost", error), -1);
  EXPECT_EQ(error, "--connect wants HOST:PORT, not 'localhost'");
  // Relies on nothing listening on port 1 of the machine that runs the test.
  EXPECT_EQ(ConnectTo("127.0.0.1:1", error), -1);
  EXPECT_EQ(error, "cannot connect to 127.0.0.1:1: Connection refused");
}

}  // namespace
}  // namespace term
