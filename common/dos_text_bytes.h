// SPDX-License-Identifier: GPL-2.0-or-later
// The three bytes a DOS text stream treats apart from all others.
#pragma once

namespace dos {

/// Carriage return: dropped wherever it stands on reading; put before every
/// line feed on writing.
inline constexpr unsigned char Cr = 0x0D;
/// Line feed: ends a line.
inline constexpr unsigned char Lf = 0x0A;
/// Ctrl-Z: the first one ends a DOS text file's data for good.
inline constexpr unsigned char EndOfText = 0x1A;

}  // namespace dos
