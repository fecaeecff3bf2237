// SPDX-License-Identifier: GPL-2.0-or-later
// advert in the terminal it runs in.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "advert.h"
#include "runtime.h"
#include "term_options.h"
#include "terminal_session.h"

int main(int argc, char** argv) {
  term::TermOptions options;
  std::string error;
  if (!term::ParseTermOptions(argc, argv, options, error)) return cli::usage_error(term::term_program(), error);
  if (options.help) return cli::print_help(term::term_program());
  if (options.version) return cli::print_version(term::term_program());
  std::setlocale(LC_CTYPE, "");  // the character set the terminal speaks
  auto host = pc::TerminalSession::open(options.host, options.drawing, error);
  if (!host) {
    std::fprintf(stderr, "advert-term: %s\n", error.c_str());
    return 1;
  }
  try {
    return pc::run_program(*host, advert::Advert);
  } catch (const std::exception& e) {  // out of memory: the terminal comes back all the same
    host->exit();
    std::fprintf(stderr, "advert-term: %s\n", e.what());
    return 1;
  }
}
