// SPDX-License-Identifier: GPL-2.0-or-later
// A program run under the test's ptrace, killed at its first write to a
// given file: what a crash or a power cut leaves at that instant.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

/// When a traced run is killed: as its first write to the file starts (the
/// write does not happen) or as it returns (the write has happened).
enum class KillAt { WriteStarts, WriteReturns };

/// Runs `program` traced and kills it with SIGKILL at its first write
/// (write, pwrite, writev, pwritev) to a descriptor open on `file`, which
/// must exist, or lets it end if none comes; `wrote` tells which. The input
/// and the output must fit in a pipe (64 KiB).
RunResult run_killed_at_write(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options, const std::string& file, KillAt when, bool& wrote);

}  // namespace testing_support
