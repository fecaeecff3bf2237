// advert in an SDL window.
#include <cstdio>
#include <string>

#include "advert.h"
#include "machine.h"
#include "runtime.h"
#include "sdl_host.h"

int main() {
  std::string error;
  auto host = pc::SdlHost::Open("advert", error);
  if (!host) {
    std::fprintf(stderr, "advert: %s\n", error.c_str());
    return 1;
  }
  pc::Machine machine(*host);
  pc::Runtime runtime(machine);
  int status = advert::Advert();
  host->Exit(status);
  return status;
}
