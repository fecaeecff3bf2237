// SPDX-License-Identifier: GPL-2.0-or-later
#include "bios_keys.h"

#include "keyboard_buffer.h"

namespace pc {

namespace {

struct CharKey {
  std::uint8_t scan;
  char plain, shifted;
};

// Usages 04h..38h (a to /), one row each: letters, digits, Enter, Esc,
// Backspace, Tab, Space and the punctuation keys. The \ key comes twice:
// keyboards report it as usage 31h, or as 32h (the key beside Enter that
// non-US layouts call # ~), and a US layout gives both the same keystroke.
constexpr CharKey CharKeys[] = {
    {0x1E, 'a', 'A'}, {0x30, 'b', 'B'}, {0x2E, 'c', 'C'}, {0x20, 'd', 'D'},
    {0x12, 'e', 'E'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x17, 'i', 'I'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'},
    {0x32, 'm', 'M'}, {0x31, 'n', 'N'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'},
    {0x10, 'q', 'Q'}, {0x13, 'r', 'R'}, {0x1F, 's', 'S'}, {0x14, 't', 'T'},
    {0x16, 'u', 'U'}, {0x2F, 'v', 'V'}, {0x11, 'w', 'W'}, {0x2D, 'x', 'X'},
    {0x15, 'y', 'Y'}, {0x2C, 'z', 'Z'},
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'}, {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
    {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x1C, '\r', '\r'}, {0x01, 0x1B, 0x1B}, {0x0E, '\b', '\b'}, {0x0F, '\t', 0},
    {0x39, ' ', ' '}, {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x1A, '[', '{'},
    {0x1B, ']', '}'}, {0x2B, '\\', '|'}, /* 32h */ {0x2B, '\\', '|'}, {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x29, '`', '~'}, {0x33, ',', '<'}, {0x34, '.', '>'},
    {0x35, '/', '?'},
};
constexpr int FirstCharUsage = hid::A;
constexpr int LastCharUsage = hid::Slash;
static_assert(sizeof CharKeys / sizeof CharKeys[0] == LastCharUsage - FirstCharUsage + 1);

// Usages 49h..52h (Insert to Up): the cursor block.
constexpr std::uint8_t CursorScans[] = {0x52, 0x47, 0x49, 0x53, 0x4F,
                                         0x51, 0x4D, 0x4B, 0x50, 0x48};
// Usages 59h..63h (keypad 1 to keypad .): keypad 1..9, 0 and the point, as
// digits or cursor keys.
constexpr std::uint8_t KeypadScans[] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D,
                                         0x47, 0x48, 0x49, 0x52, 0x53};
constexpr char KeypadChars[] = "1234567890.";

// Scan codes of the function keys: F1..F10 plain and with Shift, Ctrl and
// Alt (each run of ten in a row), F11, F12; Alt+1 (Alt+1..Alt+0 in a row).
constexpr int F1Scan = 0x3B;
constexpr int ShiftF1Scan = 0x54;
constexpr int CtrlF1Scan = 0x5E;
constexpr int AltF1Scan = 0x68;
constexpr std::uint8_t F11Scan = 0x85;
constexpr std::uint8_t F12Scan = 0x86;
constexpr int AltDigit1Scan = 0x78;

constexpr std::uint16_t word(std::uint8_t scan, std::uint8_t ch) {
  return std::uint16_t((scan << 8) | ch);
}

}  // namespace

std::optional<std::uint16_t> bios_keystroke(int usage, KeyModifiers mods) {
  if ((usage == hid::Pause || usage == hid::ScrollLock) && mods.ctrl) return KeyboardBuffer::BreakKeystroke;
  if (usage >= FirstCharUsage && usage <= LastCharUsage) {
    const CharKey& k = CharKeys[usage - FirstCharUsage];
    bool letter = usage <= hid::Z;
    bool digit = usage >= hid::Digit1 && usage <= hid::Digit0;
    if (mods.alt && letter) return word(k.scan, 0);
    if (mods.alt && digit) return word(std::uint8_t(AltDigit1Scan + (usage - hid::Digit1)), 0);
    if (mods.ctrl && letter) return word(k.scan, std::uint8_t(k.plain - 'a' + 1));
    if (mods.ctrl && usage == hid::Enter) return word(k.scan, '\n');
    if (usage == hid::Tab && mods.shift) return word(k.scan, 0);  // Shift+Tab
    return word(k.scan, std::uint8_t(mods.shift ? k.shifted : k.plain));
  }
  if (usage >= hid::F1 && usage <= hid::F10) {
    int n = usage - hid::F1;
    int base = mods.alt ? AltF1Scan : mods.ctrl ? CtrlF1Scan : mods.shift ? ShiftF1Scan : F1Scan;
    return word(std::uint8_t(base + n), 0);
  }
  if (usage == hid::F11) return word(F11Scan, 0);
  if (usage == hid::F12) return word(F12Scan, 0);
  if (usage >= hid::Insert && usage <= hid::Up) return word(CursorScans[usage - hid::Insert], 0);
  switch (usage) {
    case hid::KeypadSlash: return word(0x35, '/');
    case hid::KeypadStar: return word(0x37, '*');
    case hid::KeypadMinus: return word(0x4A, '-');
    case hid::KeypadPlus: return word(0x4E, '+');
    case hid::KeypadEnter: return word(0x1C, '\r');
    case hid::NonUsBackslash: return word(0x56, std::uint8_t(mods.shift ? '|' : '\\'));
    default: break;
  }
  if (usage >= hid::Keypad1 && usage <= hid::KeypadPoint) {
    int n = usage - hid::Keypad1;
    if (mods.num_lock != mods.shift) return word(KeypadScans[n], std::uint8_t(KeypadChars[n]));
    if (n == 4) return std::nullopt;  // keypad 5 without Num Lock
    return word(KeypadScans[n], 0);
  }
  return std::nullopt;  // modifiers, lock keys, Pause, Print Screen, others
}

}  // namespace pc
