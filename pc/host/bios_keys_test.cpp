// SPDX-License-Identifier: GPL-2.0-or-later
#include "bios_keys.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

// Checks bios_keystroke() against a table of key presses, each a usage with modifiers and the word
// or absence expected. One loop runs the whole table, so a new case needs only a new row.
struct KeyCase {
  const char* what;
  // Some rows reach a key by counting on from a named one: hid::F1 + 11 is 3Ah + 11 = 45h, which
  // is F12.
  int usage;
  KeyModifiers mods;
  // std::nullopt, no keystroke at all, is not the same as the word 0000h that Ctrl+Pause gives;
  // comparing optionals keeps the two apart.
  std::optional<std::uint16_t> keystroke;
};

// Expected words from the AT BIOS keystroke tables (scan code, character).
const KeyCase key_cases[] = {
    {"a", hid::A, {}, 0x1E61},
    {"Shift+a", hid::A, {.shift = true}, 0x1E41},
    {"Ctrl+a", hid::A, {.ctrl = true}, 0x1E01},
    {"Alt+a", hid::A, {.alt = true}, 0x1E00},
    {"z", 0x1D, {}, 0x2C7A},
    {"1", 0x1E, {}, 0x0231},
    {"Shift+1", 0x1E, {.shift = true}, 0x0221},
    {"Alt+1", 0x1E, {.alt = true}, 0x7800},
    {"0", 0x27, {}, 0x0B30},
    {"Enter", hid::Enter, {}, 0x1C0D},
    {"Ctrl+Enter", hid::Enter, {.ctrl = true}, 0x1C0A},
    {"Esc", hid::Escape, {}, 0x011B},
    {"Space", hid::Space, {}, 0x3920},
    {"Shift+Tab", 0x2B, {.shift = true}, 0x0F00},
    {"/", 0x38, {}, 0x352F},
    {"F1", hid::F1, {}, 0x3B00},
    {"Shift+F1", hid::F1, {.shift = true}, 0x5400},
    {"Alt+F10", hid::F1 + 9, {.alt = true}, 0x7100},
    {"F12", hid::F1 + 11, {}, 0x8600},
    {"Up", hid::Up, {}, 0x4800},
    {"Insert", 0x49, {}, 0x5200},
    {"Delete", 0x4C, {}, 0x5300},
    {"keypad 1, Num Lock", hid::Keypad1, {.num_lock = true}, 0x4F31},
    {"keypad 1", hid::Keypad1, {}, 0x4F00},
    {"keypad Enter", 0x58, {}, 0x1C0D},
    {"Ctrl+Pause (Break)", hid::Pause, {.ctrl = true}, 0x0000},
    {"Ctrl+Scroll Lock", hid::ScrollLock, {.ctrl = true}, 0x0000},
    {"Pause alone", hid::Pause, {}, std::nullopt},
    {"Scroll Lock alone", hid::ScrollLock, {}, std::nullopt},
    {"Left Shift alone", hid::LeftShift, {.shift = true}, std::nullopt},
    {"Caps Lock", 0x39, {}, std::nullopt},
    {"Left Ctrl alone", 0xE0, {.ctrl = true}, std::nullopt},
};

TEST(BiosKeysTest, KeystrokeTable) {
  // EXPECT_EQ lets the loop go on after a mismatch, and the label tells which row failed.
  for (const KeyCase& c : key_cases) EXPECT_EQ(bios_keystroke(c.usage, c.mods), c.keystroke) << c.what;
}

}  // namespace
}  // namespace pc
