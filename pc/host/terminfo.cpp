// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminfo.h"

#include <unistd.h>

#include <algorithm>

// <term.h> defines a macro for every capability name; it stays in here.
#include <term.h>

namespace pc {

namespace {

std::string text(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

// The terminal's byte for alternate-character `c` in acsc (pairs of the
// VT100 name and the terminal's own byte), or 0.
unsigned char acsc_byte(const std::string& acsc, char c) {
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
    if (acsc[i] == c) return static_cast<unsigned char>(acsc[i + 1]);
  return 0;
}

}  // namespace

std::optional<TerminfoEntry> read_terminfo(const char* term) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  int status = 0;
  // The descriptor is only for sizes, which the host asks the terminal for.
  if (setupterm(term, STDOUT_FILENO, &status) != 0) return std::nullopt;  // 0 is OK
  TerminfoEntry e;
  e.enter_alternate = text("smcup");
  e.leave_alternate = text("rmcup");
  e.hide_cursor = text("civis");
  e.show_cursor = text("cnorm");
  e.reset_attributes = text("sgr0");
  e.clear = text("clear");
  e.erase_fills = flag("bce");
  e.erase_cells = !text("ech").empty();
  e.cp437_blocks = acsc_byte(text("acsc"), '0') == 0xDB;
  e.colors = tigetnum("colors");
  std::string setaf = text("setaf"), setab = text("setab");
  if (setaf.empty() || setab.empty()) e.colors = -1;
  for (int i = 0; i < std::min(e.colors, 256); ++i) {
    e.foreground.push_back(tiparm(setaf.c_str(), i));
    e.background.push_back(tiparm(setab.c_str(), i));
  }
  del_curterm(cur_term);
  cur_term = nullptr;
  return e;
}

}  // namespace pc
