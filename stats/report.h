// SPDX-License-Identifier: GPL-2.0-or-later
// The report writer's pieces, apart from opening the files, so that tests
// and fuzz harnesses can run them on streams in memory.
#pragma once

#include "dos_text.h"
#include "quorvane.h"

/// The most header picture that a report takes, in bytes of its data: far
/// beyond any ANSI picture, and a stop for one that never ends (/dev/zero).
inline constexpr long HeaderLimit = 4L * 1024 * 1024;

/// Writes the report to `fp2`: the header picture read from `fp3` up to the
/// end of its data, the title line, a bar line for each count of `n`, the
/// axis line, the uploads and posts wanted notices (against the globals
/// `wuls` and `wposts`) and the credit line. Returns false, with the
/// report unfinished, when the header picture holds more than HeaderLimit
/// bytes.
bool write_report(dos::DosTextWriter& fp2, dos::DosTextReader& fp3, const Counts& n);
