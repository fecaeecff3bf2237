// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the link-script fragment that places quorvane's path slots at
// their fixed offsets in the executable file, from the one definition in
// slot_layout.h.
//
// The fragment is inserted right after .interp, near the start of the first
// load segment, which GNU ld maps from file offset 0 at __executable_start.
// In that segment an address minus __executable_start is a file offset. The
// slot section begins with zero padding up to the log slot's offset and
// holds the gaps between the slots, with the signature in the gap after the
// log slot, so it stands in one piece at its file offsets. Only the ELF and program headers and .interp come before it; the
// symbol and relocation tables, the code and the data follow it, so the
// program may grow without moving the slots. Should the headers ever reach
// the log slot's offset, ld stops with "cannot move location counter
// backwards" instead of building a quorvane with misplaced slots.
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
      "    KEEP(*(quorvane_signature))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "    KEEP(*(quorvane_report_slot))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "    KEEP(*(quorvane_header_slot))\n"
      "    . = __executable_start + %ld - quorvane_slots_start;\n"
      "  }\n"
      "}\n"
      "INSERT AFTER .interp;\n",
      LogSlotOffset, SignatureOffset, ReportSlotOffset, HeaderSlotOffset, SlotsEnd);
  return 0;
}
