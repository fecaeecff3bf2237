// Writes the link-script fragment that places quorvane's path slots at
// their fixed offsets in the executable file, from the one definition in
// slot_layout.h.
//
// The fragment is inserted after .rela.plt, the last section of the first
// load segment, which GNU ld maps from file offset 0 at __executable_start.
// In that segment an address minus __executable_start is a file offset, so
// a section placed at __executable_start + 8917 stands at file offset 8917.
// The next segment starts at the following page boundary, so the program
// may grow around the slots without moving them.
#include <cstdio>

#include "slot_layout.h"

int main() {
  using namespace slots;
  std::printf(
      "SECTIONS\n"
      "{\n"
      "  quorvane_slots_start = .;\n"
      "  quorvane_slots : {\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "    KEEP(*(quorvane_log_slot))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "    KEEP(*(quorvane_report_slot))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "    KEEP(*(quorvane_header_slot))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "  }\n"
      "}\n"
      "INSERT AFTER .rela.plt;\n",
      LogSlotOffset, ReportSlotOffset, HeaderSlotOffset, SlotsEnd);
  return 0;
}
