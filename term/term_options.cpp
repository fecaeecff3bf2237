#include "term_options.h"

#include <getopt.h>

namespace term {

namespace {

enum : int { VersionOption = 256 };

const option LongOptions[] = {{"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, VersionOption},
                              {nullptr, 0, nullptr, 0}};

}  // namespace

bool ParseTermOptions(int argc, const char* const* argv, TermOptions& options, std::string& error) {
  // "+" keeps argv as it is; optind = 0 starts a fresh scan.
  char* const* args = const_cast<char* const*>(argv);
  opterr = 0;
  optind = 0;
  for (int opt; (opt = getopt_long(argc, args, "+h", LongOptions, nullptr)) != -1;) {
    if (opt == 'h') {
      options.help = true;
    } else if (opt == VersionOption) {
      options.version = true;
    } else {
      // An unknown option, or a value given to one that takes none.
      error = "unknown option '" + std::string(argv[optind - 1]) + "'";
      return false;
    }
  }
  if (optind < argc) {
    error = "unknown option '" + std::string(argv[optind]) + "'";
    return false;
  }
  return true;
}

}  // namespace term
