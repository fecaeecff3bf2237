// SPDX-License-Identifier: GPL-2.0-or-later
// advert on the whole screen (or a development window), through SDL.
//
//   advert [--message TEXT]
//
//   --message TEXT  the scroll band's message in place of the board's:
//                   printable ASCII, 1 to 255 characters
//   -h, --help      prints the usage and the options
//   --version       prints "advert (Quorvane) VERSION"
#include <getopt.h>

#include <cstdio>
#include <string>

#include "advert.h"
#include "runtime.h"
#include "sdl_host.h"

namespace {

constexpr const char* Usage = "usage: advert [--message TEXT]";
enum : int { VersionOption = 256, MessageOption };
const option LongOptions[] = {{"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, VersionOption},
                              {"message", required_argument, nullptr, MessageOption},
                              {nullptr, 0, nullptr, 0}};

int UsageError(const std::string& error) {
  std::fprintf(stderr, "advert: %s\n%s\n", error.c_str(), Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  opterr = 0;
  for (int opt; (opt = getopt_long(argc, argv, "+:h", LongOptions, nullptr)) != -1;) {
    switch (opt) {
      case 'h':
        std::printf("%s\nShows the board's VGA advert on the whole screen; any key ends it.\n"
                    "  --message TEXT  the scroll band's message, 1 to 255 printable ASCII characters\n"
                    "  -h, --help      this text\n"
                    "  --version       the version\n",
                    Usage);
        return 0;
      case VersionOption: std::printf("advert (Quorvane) %s\n", QUORVANE_VERSION); return 0;
      case MessageOption:
        if (!advert::SetMessage(optarg)) return UsageError(advert::MessageRule);
        break;
      case ':': return UsageError("option '" + std::string(argv[optind - 1]) + "' needs a value");
      default: return UsageError("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  if (optind < argc) return UsageError("unknown option '" + std::string(argv[optind]) + "'");
  std::string error;
  if (auto host = pc::SdlHost::open("advert", error)) return pc::run_program(*host, advert::Advert);
  std::fprintf(stderr, "advert: %s\n", error.c_str());
  return 1;
}
