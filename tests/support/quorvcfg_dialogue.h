// SPDX-License-Identifier: GPL-2.0-or-later
// quorvcfg's dialogue as the operator sees it, with LF line ends (the
// program writes each as CR LF): the questions, the closing text and the
// error lines.
#pragma once

#include <string>

namespace quorvcfg_dialogue {

inline const std::string Banner =
    "Filename/Path Configuration for Quorvane 1.50\n"
    "by KRT Software\n"
    "Be sure that Quorvane.exe is in the current directory.\n";
inline const std::string AskLog =
    "Enter the path and file name where the log file can be found:\n"
    "i.e. C:\\Zyb\\Logs\\Log\n";
inline const std::string AskHeader =
    "Enter the path and file name where header ansi file can be found:\n"
    "i.e. C:\\Zyb\\Textfile\\Darodida.ans\n";
inline const std::string AskReport =
    "Enter the path and file name of the output file:\n"
    "i.e. C:\\Zyb\\Textfile\\Quorvane.Ans\n";
inline const std::string Questions = Banner + AskLog + AskHeader + AskReport;
inline const std::string Closing =
    "Success!  Paths saved in QUORVANE.EXE\n"
    "\n"
    "At KRT we are looking for Programers, Ansi Artists,\n"
    "and Distribution Sites.  If you would like to contact KRT leave feedback\n"
    "at Tinderbox Lane, 555-010-0177\n";

inline const std::string CantOpen = "\aError: Can't open QUORVANE.EXE\n";
inline const std::string TooLong = "\aError: Path too long (at most 40 characters)\n";
inline const std::string InputEnded = "\aError: Input ended before the third path; nothing was changed\n";
inline const std::string Running = "\aError: QUORVANE.EXE is running; try again when it has finished\n";
inline const std::string NotQuorvane =
    "\aError: QUORVANE.EXE is not a Quorvane executable; nothing was changed\n";

}  // namespace quorvcfg_dialogue
