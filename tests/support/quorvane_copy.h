// SPDX-License-Identifier: GPL-2.0-or-later
// Copies of the built quorvane with their path slots patched, as quorvcfg
// patches them, in scratch directories.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_dir.h"

namespace testing_support {

/// The built quorvane, as given by the build.
std::string quorvane_binary();

/// Writes one 41-byte slot image (the path, then zero bytes) at `offset` of
/// the file `exe`, as quorvcfg does.
void patch_slot(const std::string& exe, long offset, const std::string& path);

/// Copies the built quorvane to `dest` and points its three slots at `log`,
/// `report` and `header`, written as given.
void make_configured_quorvane(const std::string& dest, const std::string& log,
                              const std::string& report, const std::string& header);

/// A scratch directory for a configured copy of quorvane: the copy's path
/// and those of a log, a report and a header picture beside it.
struct QuorvaneScratch {
  explicit QuorvaneScratch(Reach reach = Reach::Owner) : dir(reach) {}
  ScratchDir dir;
  std::string exe = dir / "quorvane";
  std::string log = dir / "activity.log";
  std::string report = dir / "report.ans";
  std::string header = dir / "header.ans";

  /// `path` as a slot names it: relative to the scratch directory when it
  /// lies inside it ("." for the directory itself), else as given. The
  /// copy runs in the scratch directory, so a slot's length never hangs on
  /// the temporary directory's name.
  std::string slot_path(const std::string& path) const;
  /// Copies the built quorvane to `exe` and points its slots at `log_slot`,
  /// `report_slot` and `header_slot`, each as slot_path() gives it.
  void configure(const std::string& log_slot, const std::string& report_slot,
                 const std::string& header_slot) const;
  /// Runs the copy with `args` in the scratch directory (in options.cwd
  /// when that is set).
  RunResult run_copy(const std::vector<std::string>& args, RunOptions options = {}) const;
};

}  // namespace testing_support
