#include "slots.h"

// Each slot sits in a section of its own; the link script puts the three
// sections at their file offsets. The arrays are defined only here, so the
// code that opens the files cannot fold the default paths into itself: it
// reads whatever bytes the executable file holds when it is loaded.
#define QUORVANE_SLOT(name) __attribute__((section(name), used, aligned(1)))

QUORVANE_SLOT("quorvane_log_slot") const char log_slot[slots::SlotWidth] = "c:\\zyb\\logs\\log";
QUORVANE_SLOT("quorvane_report_slot") const char report_slot[slots::SlotWidth] = "c:\\zyb\\textfile\\quorvane.ans";
QUORVANE_SLOT("quorvane_header_slot") const char header_slot[slots::SlotWidth] = "c:\\zyb\\textfile\\darodida.ans";

static_assert(sizeof(slots::LogDefault) <= slots::SlotWidth);
