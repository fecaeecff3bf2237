// SPDX-License-Identifier: GPL-2.0-or-later
// DOS paths on the host.
//
// A path that begins with a drive letter and a colon ("c:\zyb\logs\log"),
// or that holds a backslash, is a DOS path:
//   - the drive letter and colon are dropped; a drive's root directory is
//     the host directory `root` (by default the build's DOS root, "/");
//   - backslashes become "/";
//   - DOS names are case-insensitive, so a component that does not exist as
//     spelled is looked up in its directory ignoring ASCII letter case;
//   - "." is dropped and ".." goes up one directory, but ".." at a drive's
//     root stays at that root, as DOS has it: a DOS path never leaves `root`.
// A path after "x:" that does not begin with a backslash is relative to the
// current directory, as DOS has it for the current drive's directory; when
// the current directory lies inside `root`, its ".." climbs no higher than
// `root`, and when it does not, no higher than the current directory.
// Any other path is a host path and is used exactly as it is.
#pragma once

#include <string>
#include <string_view>

namespace dos {

/// The host directory that a drive letter's root maps to (a build option).
extern const char* const dos_root;

/// True when `path` is a DOS path (drive letter and colon, or a backslash).
bool is_dos_path(std::string_view path);

/// The host path for `path`: DOS paths are mapped as above, host paths are
/// returned unchanged.
std::string host_path(std::string_view path, std::string_view root = dos_root);

/// True when `a` and `b`, each mapped by host_path(), reach one file as
/// host_file::same_file() has it (same_file.h): one existing file however
/// the two paths are spelled (letter case, drive letter, "..", links), or
/// one path a new file would be created at.
bool same_file(std::string_view a, std::string_view b, std::string_view root = dos_root);

/// The entry of directory `dir` spelled like `name` ignoring ASCII case:
/// `name` itself when it exists as spelled, else the first matching entry in
/// byte order, else an empty string.
std::string find_ignoring_case(const std::string& dir, std::string_view name);

}  // namespace dos
