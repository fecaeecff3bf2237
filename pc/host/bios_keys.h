// SPDX-License-Identifier: GPL-2.0-or-later
// Which keystroke the keyboard BIOS puts into its buffer for a key press,
// as a US-layout AT keyboard gives them through int 16h service 00h.
//
// Keys are named by their USB HID usage (keyboard page 07h), which is what
// a host's physical key codes are (SDL scancodes are these numbers). The
// keystroke word is scan code (set 1) in the high byte, character code in
// the low byte:
//
//   character keys      scan, ASCII (Shift for the upper case and signs,
//                       Ctrl+letter gives 01h..1Ah)
//   Alt+letter/digit    scan, 00h (digits: 78h..81h)
//   F1..F10             3Bh..44h, 00h; Shift +19h, Ctrl +23h, Alt +2Dh
//   F11, F12            85h, 86h, 00h
//   cursor block        scan, 00h (Ins 52h, Home 47h, PgUp 49h, Del 53h,
//                       End 4Fh, PgDn 51h, arrows 48h 4Bh 4Dh 50h)
//   keypad digits       Num Lock on: the digit; off: the cursor keystroke
//   Ctrl+Break          0000h (Ctrl+Pause, or Ctrl+Scroll Lock)
//
// Shift, Ctrl, Alt, the lock keys, Pause and Print Screen alone leave no
// keystroke.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

struct KeyModifiers {
  bool shift = false, ctrl = false, alt = false, num_lock = false;
};

/// Usage numbers of a few keys, for hosts and tests.
namespace hid {
inline constexpr int A = 0x04;
inline constexpr int Z = 0x1D;
inline constexpr int Digit1 = 0x1E;
inline constexpr int Digit0 = 0x27;
inline constexpr int Enter = 0x28;
inline constexpr int Escape = 0x29;
inline constexpr int Tab = 0x2B;
inline constexpr int Space = 0x2C;
inline constexpr int Slash = 0x38;
inline constexpr int F1 = 0x3A;
inline constexpr int F10 = 0x43;
inline constexpr int F11 = 0x44;
inline constexpr int F12 = 0x45;
inline constexpr int ScrollLock = 0x47;
inline constexpr int Pause = 0x48;
inline constexpr int Insert = 0x49;
inline constexpr int Up = 0x52;
inline constexpr int KeypadSlash = 0x54;
inline constexpr int KeypadStar = 0x55;
inline constexpr int KeypadMinus = 0x56;
inline constexpr int KeypadPlus = 0x57;
inline constexpr int KeypadEnter = 0x58;
inline constexpr int Keypad1 = 0x59;
inline constexpr int KeypadPoint = 0x63;
inline constexpr int NonUsBackslash = 0x64;
inline constexpr int LeftShift = 0xE1;
}  // namespace hid

/// The keystroke for a press of key `usage`, or nothing for keys that give
/// none.
std::optional<std::uint16_t> bios_keystroke(int usage, KeyModifiers mods);

}  // namespace pc
