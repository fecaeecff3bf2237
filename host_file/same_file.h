// SPDX-License-Identifier: GPL-2.0-or-later
// Whether two host names reach one file, the one rule of the programs that
// must not write one file over another (quorvane's report over its log or
// header picture, advert-capture's outputs over each other).
//
//   an existing file     the same device and inode, however the names are
//                        spelled: "..", "./", symbolic links, hard links,
//                        two names of one device
//   a file not yet made  the path it would be created at: a dangling
//                        symbolic link followed to its target, the directory
//                        made canonical
//
// A name of an existing file and one of a missing file never reach one file.
#pragma once

#include <string>

namespace host_file {

/// True when opening `a` and `b` for writing would reach one file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace host_file
