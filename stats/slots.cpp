// SPDX-License-Identifier: GPL-2.0-or-later
#include "slots.h"

#include <array>

// Each slot sits in a section of its own; the link script puts the three
// sections at their file offsets. The arrays are defined only here, so the
// code that opens the files cannot fold the default paths into itself: it
// reads whatever bytes the executable file holds when it is loaded.
#define QUORVANE_SLOT(name) __attribute__((section(name), used, aligned(1)))

// constinit: the bytes are in the file as built, never written at start-up
// (which would undo quorvcfg's paths).
QUORVANE_SLOT("quorvane_log_slot") constinit const slots::SlotImage log_slot = slots::slot_image(slots::LogDefault);
QUORVANE_SLOT("quorvane_report_slot") constinit const slots::SlotImage report_slot =
    slots::slot_image(slots::ReportDefault);
QUORVANE_SLOT("quorvane_header_slot") constinit const slots::SlotImage header_slot =
    slots::slot_image(slots::HeaderDefault);

// The signature that tells quorvcfg this file is a quorvane executable; no
// code reads it.
QUORVANE_SLOT("quorvane_signature") constinit const auto slot_signature = std::to_array(slots::Signature);
