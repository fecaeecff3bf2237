// SPDX-License-Identifier: GPL-2.0-or-later
// quorvcfg
//
// Asks for the paths of the activity log, the header picture and the report
// file, and writes them into the three path slots of QUORVANE.EXE in the
// current directory (see quorvane_exe.h for that name on this host).
// Command-line arguments are ignored.
//
// Exit status: 0 when the three slots are written and on disk; 1 after an
// error line (nothing changed, unless the write itself failed).
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "answer.h"
#include "dos_text.h"
#include "quorvane_exe.h"
#include "slot_layout.h"

namespace {

// Prints a question and its example line, then waits for the answer; an
// answer too long for a slot is refused and the question asked again.
// Returns false when the input ended first.
bool ask(const char* question, const char* example, AnswerField& field) {
  dos::DosTextWriter& out = dos::dos_stdout();
  for (;;) {
    out.printf("%s%s", question, example);
    out.flush();
    Answer a = read_answer(dos::dos_stdin(), field);
    if (a == Answer::Taken) return true;
    if (a == Answer::Ended) return false;
    out.printf("\aError: Path too long (at most 40 characters)\n");
  }
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);  // a console gone away is a failed write, not the end of the run
  dos::DosTextWriter& out = dos::dos_stdout();
  AnswerField log, input, output;

  out.printf("Filename/Path Configuration for Quorvane " QUORVANE_VERSION "\n");
  out.printf("by KRT Software\n");
  out.printf("Be sure that Quorvane.exe is in the current directory.\n");

  // Once the input has ended, the remaining questions are still printed.
  bool answered = ask("Enter the path and file name where the log file can be found:\n",
                      "i.e. C:\\Zyb\\Logs\\Log\n", log);
  answered = ask("Enter the path and file name where header ansi file can be found:\n",
                 "i.e. C:\\Zyb\\Textfile\\Darodida.ans\n", input) && answered;
  answered = ask("Enter the path and file name of the output file:\n",
                 "i.e. C:\\Zyb\\Textfile\\Quorvane.Ans\n", output) && answered;
  if (!answered) {
    out.printf("\aError: Input ended before the third path; nothing was changed\n");
    return 1;
  }

  int file = open_quorvane_exe();
  if (file < 0) {
    // The kernel refuses to open a program for writing while it runs.
    if (errno == ETXTBSY)
      out.printf("\aError: QUORVANE.EXE is running; try again when it has finished\n");
    else
      out.printf("\aError: Can't open QUORVANE.EXE\n");
    return 1;
  }
  SlotSpan span;
  if (!read_slot_span(file, span)) {
    close(file);
    out.printf("\aError: QUORVANE.EXE is not a Quorvane executable; nothing was changed\n");
    return 1;
  }
  // The three slots reach the file in one write: all old paths or all new.
  put_slot(span, slots::LogSlotOffset, log);
  put_slot(span, slots::ReportSlotOffset, output);
  put_slot(span, slots::HeaderSlotOffset, input);
  bool written = write_slot_span(file, span);
  bool saved = save_and_close(file);
  if (!written || !saved) {
    out.printf("\aError: Can't write QUORVANE.EXE; its paths may be incomplete\n");
    return 1;
  }

  out.printf("Success!  Paths saved in QUORVANE.EXE\n");
  out.printf("\nAt KRT we are looking for Programers, Ansi Artists,\n");
  out.printf("and Distribution Sites.  If you would like to contact KRT leave feedback\n");
  out.printf("at Tinderbox Lane, 555-010-0177\n");
  return 0;
}
