// The quorvane executable as quorvcfg sees it: a file in the current
// directory whose three path slots it overwrites in place.
//
// The program is known under the DOS name QUORVANE.EXE. Executables on this
// host carry no .EXE suffix, so the name is looked up in the current
// directory ignoring letter case, first as QUORVANE.EXE and then as
// QUORVANE: a file "quorvane" is this host's QUORVANE.EXE.
//
// Each slot is written as SlotWidth untranslated bytes at its offset (see
// slot_layout.h); nothing else of the file is written, and it keeps its
// length.
#pragma once

#include <string>

#include "answer.h"

/// The name of this directory's QUORVANE.EXE as it stands on the host, or an
/// empty string when there is none.
std::string quorvane_exe_name();

/// Opens this directory's QUORVANE.EXE for reading and writing; never
/// creates and never truncates it. Returns the descriptor, or -1.
int open_quorvane_exe();

/// True when the open `file` can be a quorvane executable with path slots:
/// a regular file reaching at least to the end of the last slot, with a zero
/// byte as byte 40 of every slot. Anything else would be corrupted, or made
/// longer, by the slot writes.
bool has_path_slots(int file);

/// Positions `file` at `offset` and writes one slot image there: the 40
/// bytes of `field` and one zero byte, as they are. Returns false when the
/// positioning or the write failed.
bool write_slot(int file, long offset, const AnswerField& field);

/// Flushes `file` to disk and closes it. Returns false when either failed.
bool save_and_close(int file);
