// SPDX-License-Identifier: GPL-2.0-or-later
#include "quorvane_copy.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "slot_layout.h"

namespace testing_support {

// Turns a fresh copy of the built quorvane into one that uses a test's own files, by overwriting
// fixed-width path slots inside the binary. The copy comes first and the patches after it, since
// copying replaces whatever stood at the destination, patched slots included. A scratch object
// shortens its paths before they are patched in, and the relative ones resolve because the copy
// runs in the scratch directory by default.
void patch_slot(const std::string& exe, long offset, const std::string& path) {
  if (path.size() > slots::MaxPathLength) throw std::runtime_error("slot path too long: " + path);
  // The full slot width is written each time, so the zero bytes also wipe the tail of a longer
  // path already there.
  std::string image(slots::SlotWidth, '\0');
  image.replace(0, path.size(), path);
  std::fstream f(exe, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(offset);
  f.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!f) throw std::runtime_error("cannot patch " + exe);
}

void make_configured_quorvane(const std::string& dest, const std::string& log,
                              const std::string& report, const std::string& header) {
  std::filesystem::copy_file(quorvane_binary(), dest, std::filesystem::copy_options::overwrite_existing);
  patch_slot(dest, slots::LogSlotOffset, log);
  patch_slot(dest, slots::ReportSlotOffset, report);
  patch_slot(dest, slots::HeaderSlotOffset, header);
}

std::string quorvane_binary() { return QUORVANE_BINARY; }

std::string QuorvaneScratch::slot_path(const std::string& path) const {
  if (path == dir.path()) return ".";
  const std::string inside = dir.path() + "/";
  // With the directory /tmp/q, /tmp/q/report.ans becomes report.ans, while /tmp/qx/a stays whole
  // because the prefix ends in a slash.
  return path.rfind(inside, 0) == 0 ? path.substr(inside.size()) : path;
}

void QuorvaneScratch::configure(const std::string& log_slot, const std::string& report_slot,
                                const std::string& header_slot) const {
  make_configured_quorvane(exe, slot_path(log_slot), slot_path(report_slot), slot_path(header_slot));
}

RunResult QuorvaneScratch::run_copy(const std::vector<std::string>& args, RunOptions options) const {
  if (options.cwd.empty()) options.cwd = dir.path();
  return run(exe, args, options);
}

}  // namespace testing_support
