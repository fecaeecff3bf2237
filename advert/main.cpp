// SPDX-License-Identifier: GPL-2.0-or-later
// advert on the whole screen (or a development window), through SDL.
#include <cstdio>
#include <string>

#include "advert.h"
#include "runtime.h"
#include "sdl_host.h"

int main() {
  std::string error;
  if (auto host = pc::SdlHost::open("advert", error)) return pc::run_program(*host, advert::Advert);
  std::fprintf(stderr, "advert: %s\n", error.c_str());
  return 1;
}
