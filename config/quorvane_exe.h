// SPDX-License-Identifier: GPL-2.0-or-later
// The quorvane executable as quorvcfg and quorvane-paths see it: a file
// whose path slots they read, and quorvcfg overwrites in place.
//
// The program is known under the DOS name QUORVANE.EXE. Executables on this
// host carry no .EXE suffix, so the name is looked up in the current
// directory ignoring letter case, first as QUORVANE.EXE and then as
// QUORVANE: a file "quorvane" is this host's QUORVANE.EXE.
//
// The slots are read and written as one span of the file, from the log
// slot's start to the header slot's end (see slot_layout.h): read once,
// checked, the slot images put in, and written back with one write, so the
// file holds either all old or all new paths. The bytes between the slots go
// back as they were read; nothing else of the file is written, and it keeps
// its length.
#pragma once

#include <array>
#include <string>

#include "answer.h"
#include "slot_layout.h"

/// The bytes of the span, byte 0 being the log slot's first.
using SlotSpan = std::array<unsigned char, slots::SpanLength>;

/// The name of this directory's QUORVANE.EXE as it stands on the host, or an
/// empty string when there is none.
std::string quorvane_exe_name();

/// Opens this directory's QUORVANE.EXE for reading and writing; never
/// creates and never truncates it. Returns the descriptor, or -1 with errno
/// set: ENOENT when there is none, ETXTBSY when the program is running.
int open_quorvane_exe();

/// True when `span` is that of a quorvane executable: the signature at its
/// offset and a zero byte as byte 40 of every slot.
bool is_quorvane(const SlotSpan& span);

/// Reads the span of the open `file`. True when the file is a quorvane
/// executable: a regular file reaching at least to the end of the last slot,
/// whose span is_quorvane(). Anything else would be corrupted by the slot
/// writes, or made longer.
bool read_slot_span(int file, SlotSpan& span);

/// The path in the slot at file offset `offset`: its bytes up to the first
/// zero byte.
std::string slot_path(const SlotSpan& span, long offset);

/// Puts the image of the slot at file offset `offset` into `span`: the 40
/// bytes of `field`, then one zero byte, as they are.
void put_slot(SlotSpan& span, long offset, const AnswerField& field);

/// Writes `span` back to its place in `file`, untranslated, with one
/// positioned write (more only if the kernel takes less). Returns false when
/// a write failed.
bool write_slot_span(int file, const SlotSpan& span);

/// Flushes `file` to disk and closes it. Returns false when either failed.
bool save_and_close(int file);
