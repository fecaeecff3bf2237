// The shape of a record line of the board's activity log, which the log
// tally, its tests, its fuzzer and the benchmark's log maker stand on:
//
//   characters  1-21   date, time and node, as "12/22/26 09:14:03 01 "
//              22-26   the event field: "Downl", "Added", "Uploa", "Poste"...
//              27-     the rest of the event
//
// A line of at least RecordLength characters is a record line; of it only
// the event field is examined. Characters are counted from 1, so character
// k is at offset k - 1 of the line.
#pragma once

#include <cstddef>

/// The fewest characters a record line has.
inline constexpr std::size_t RecordLength = 33;
/// Offset of the event field (character 22) in a line, and its length.
inline constexpr std::size_t EventOffset = 21;
inline constexpr std::size_t EventLength = 5;
