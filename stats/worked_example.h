// The worked example of the report: a header picture "Welcome" with a CR LF,
// a 0x1A and bytes after it; a log with 3 downloads, no upload and 2 posts;
// 5 posts and 1 upload wanted. The report it gives, twelve lines of CR LF
// and 376 bytes, is the golden file of the report writer.
#pragma once

#include <string>

namespace worked_example {

using namespace std::string_literals;

inline const std::string Header = "Welcome\r\n\x1a" "after the end of the picture\r\n";

// Record lines of 33 characters with the event at characters 22 to 26.
inline const std::string Log =
    "12/22/26 09:14:03 KR Downl FILE1.\r\n"
    "12/22/26 09:15:10 KR Poste Msg 11\r\n"
    "12/22/26 09:16:44 KR Downl FILE2.\r\n"
    "12/22/26 09:17:02 KR Logon 33 cps\r\n"
    "12/22/26 09:18:30 KR Downl FILE3.\r\n"
    "12/22/26 09:19:12 KR Poste Msg 12\r\n";

inline const char* const WantedPosts = "5";
inline const char* const WantedUploads = "1";

inline const std::string Summary = "DLS: 3 ULS: 0 POST: 2\r\n";

inline const std::string Report =
    "Welcome\r\n"
    "\x1b[40m\x1b[0;1mToday's Stats\r\n"
    "\r\n"
    "Downloads: ( 3) \xB3\x1b[44m \x1b[44m \x1b[44m \x1b[40m\r\n"
    "  Uploads: ( 0) \xB3\x1b[40m\r\n"
    "    Posts: ( 2) \xB3\x1b[44m \x1b[44m \x1b[40m\r\n"
    "                \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r\n"
    "                 More \x1b[5;31mUploads\x1b[0;1m Wanted Today\r\n"
    "                 More \x1b[5;31mPosts\x1b[0;1m Wanted Today\r\n"
    "\r\n"
    "\r\n"
    "                         Quorvane 1.50 by KRT Software\r\n"s;

}  // namespace worked_example
