// The report writer's pieces, apart from opening the files, so that tests
// and fuzz harnesses can run them on streams in memory.
#pragma once

#include "dos_text.h"

/// Writes the report to `fp2`: the header picture read from `fp3` up to the
/// end of its data, the title line, the downloads, uploads and posts bar
/// lines, the axis line, the uploads and posts wanted notices (against the
/// globals `wuls` and `wposts`) and the credit line.
void write_report(dos::DosTextWriter& fp2, dos::DosTextReader& fp3, long dls, long uls, long posts);
