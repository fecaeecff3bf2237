// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal_drawing.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// A function's own static, so that it is made before the first drawing's
// file adds to it, whatever the order the files start in.
std::vector<TerminalDrawingEntry>& table() {
  static std::vector<TerminalDrawingEntry> entries;
  return entries;
}

}  // namespace

bool add_terminal_drawing(const TerminalDrawingEntry& entry) {
  std::vector<TerminalDrawingEntry>& entries = table();
  auto at = std::find_if(entries.begin(), entries.end(),
                         [&](const TerminalDrawingEntry& e) { return std::strcmp(e.name, entry.name) > 0; });
  entries.insert(at, entry);
  return true;
}

std::span<const TerminalDrawingEntry> terminal_drawings() { return table(); }

const TerminalDrawingEntry* find_terminal_drawing(std::string_view name) {
  for (const TerminalDrawingEntry& e : table())
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace pc
