// SPDX-License-Identifier: GPL-2.0-or-later
// A file replaced whole on the host, keeping who may read and write it.
//
// The new contents are composed whole first, in a file without a name, and
// put in place only when they are complete: nothing that goes wrong while
// composing (a picture too large, a read error, a full disk, a signal)
// touches the old file.
//
// Finding the file. The path's symbolic links are followed by the kernel's
// own path walk, one link at a time, so that its protections apply: a link
// the kernel refuses to follow for this process (fs.protected_symlinks: a
// link in a sticky, world-writable directory owned by neither this user nor
// the directory's owner) is refused, and so is anything the kernel would
// refuse to open for writing. A path that is a link keeps the link; the file
// it names is replaced.
//
// Putting the new file in place, in one of two ways:
//
//   - By rename. The contents go to an unnamed temporary file (O_TMPFILE) in
//     the old file's directory. At the end it is linked in under a fresh
//     ".quorvane.ans.XXXXXX" (or the prefix given) and renamed over the old
//     file at once, with the ending signals held back in between: a reader
//     sees the old file or the new one, never part of one, and no signal
//     leaves a temporary file; SIGKILL or a power cut only in the instant
//     between the link and the rename, and never before it. Where the
//     file system has no O_TMPFILE, the temporary file is named from the
//     start; every catchable signal that ends the process then removes it
//     first, and only SIGKILL or a power cut can leave it behind.
//     The new file gets the old one's owner and group (the group alone when
//     the owner cannot be given, as install and sed -i do), its mode, its
//     ACL and its extended attributes (libacl's perm_copy_fd, libattr's
//     attr_copy_fd). A new file gets what an ordinary create in the
//     directory gives: the umask, or the directory's default ACL.
//
//   - In place, when a rename would change who may use the file or cannot be
//     done: the new file would not get the old one's group, mode, ACL or
//     extended attributes, or its owner when that is not root (root's access
//     does not depend on owning it); the old file has more than one hard link;
//     the directory refuses this user new files or the rename (append-only,
//     or sticky with the file owned by neither this user nor the
//     directory's owner); the old file is a device, FIFO or terminal. The
//     contents are composed in memory (memfd), the room for them reserved on
//     the old file's disk, and then copied over the old file in one pass
//     and the file cut to their length; the old file keeps everything but
//     its contents. A reader during the copy may see part of it.
//
// An existing file the process may not write is refused, as an ordinary
// open for writing would refuse it, whatever its directory allows.
#pragma once

#include <cstddef>
#include <string>

namespace replace {

class FileReplacement {
 public:
  /// What begin() found.
  enum class Begun {
    Yes,          // fd() takes the new contents
    CannotWrite,  // a directory, a file this process may not write, a missing
                  // directory or one refusing a new file
    LinkRefused,  // the path goes through a link the kernel refuses to follow
  };

  /// `temp_prefix` begins the temporary file's name in the directory.
  explicit FileReplacement(const char* temp_prefix = ".quorvane.ans.") : prefix_(temp_prefix) {}
  /// Abandons a replacement that was begun and not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Begins replacing the file at host path `path` (a DOS path is mapped by
  /// the caller, see dos_path.h). Nothing is created in the file's directory
  /// and the old file is not touched.
  Begun begin(const std::string& path);
  /// Where the new contents go, after a successful begin(); readable too.
  int fd() const { return fd_; }
  /// Writes all of `data` to fd(); false on a write error.
  bool write(const void* data, std::size_t size);
  /// Puts the new contents in place of the old file. Returns false when
  /// that failed (a full disk, a write error); nothing is left behind, and
  /// the old file is as it was, but for a write that fails in place after
  /// the copy began: the file is then cut to what was written.
  bool commit();
  /// Drops the new contents; the old file stays as it was.
  void abandon();

 private:
  bool make_temp(bool exists);
  bool carry_over();
  bool by_rename();
  bool in_place();
  void drop_temp();

  std::string prefix_;
  int dir_ = -1;           // the directory holding the file (O_PATH)
  std::string name_;       // the file's name in it
  int old_ = -1;           // the old file, open for writing; -1 when new
  int fd_ = -1;            // the new contents
  bool in_place_ = false;  // copied over the old file at the end
  std::string temp_;       // the temporary file's name, when it has one
};

}  // namespace replace
