// SPDX-License-Identifier: GPL-2.0-or-later
// A file replaced whole on the host, keeping who may read and write it.
//
// The new contents are composed whole first, in a file without a name, and
// put in place only when they are complete: nothing that goes wrong while
// composing (a picture too large, a read error, a full disk, a file size
// limit, a signal) touches the old file. While a replacement is begun, the
// SIGXFSZ that a file size limit raises is caught and let go, so that the
// write fails (EFBIG) instead of ending the process; one sent by another
// process still ends it.
//
// Finding the file. The path's symbolic links are followed by the kernel's
// own path walk, one link at a time, so that its protections apply: a link
// the kernel refuses to follow for this process (fs.protected_symlinks: a
// link in a sticky, world-writable directory owned by neither this user nor
// the directory's owner) is refused, and so is a file the process may not
// write (faccessat with AT_EACCESS: the old file is never opened for
// writing only to ask, which would break a read lease on it and tell
// inotify watchers it was written). A path that is a link keeps the link;
// the file it names is replaced.
//
// Putting the new file in place, in one of three ways:
//
//   - By rename. The contents go to an unnamed temporary file (O_TMPFILE) in
//     the old file's directory. At the end it is linked in under a fresh
//     ".quorvane.ans.XXXXXX" (the prefix given and six letters or digits)
//     and renamed over the old file at once, with the ending signals held
//     back in between. Where the file system has no O_TMPFILE (or no /proc
//     to name one), the contents are composed in memory, and at the end
//     copied to a file of that name, flushed, and renamed, all with the
//     signals held. Either way a reader sees the old file or the new one,
//     never part of one; only SIGKILL or a power cut in that last moment
//     leaves the temporary name, and the next replacement in the directory
//     removes it (its own only: a regular file of this user, of the
//     pattern, that no live replacement holds a lock on).
//     The new file gets the old one's owner and group (the group alone when
//     the owner cannot be given, as install and sed -i do), its mode, its
//     ACL and its extended attributes (libacl's perm_copy_fd, libattr's
//     attr_copy_fd). A new file gets what an ordinary create in the
//     directory gives: the umask, or the directory's default ACL.
//
//   - In place, when a rename would change who may use the file or cannot be
//     done: the new file would not get the old one's group, mode, ACL or
//     extended attributes, or its owner when that is not root (root's access
//     does not depend on owning it); the old file has more than one hard
//     link; the directory refuses this user new files or the rename
//     (append-only, or sticky with the file owned by neither this user nor
//     the directory's owner). The contents are composed in memory (memfd).
//     At the end a copy of the old contents, with the old file's device,
//     inode, length and a checksum, is written and flushed to
//     "<prefix>undo-DEV-INODE" in the file's directory (or, where that
//     directory takes no new files or cannot remove them, in the state
//     directory $XDG_STATE_HOME/quorvane, else ~/.local/state/quorvane); only
//     then are the new contents copied over the old file, the file cut to
//     their length and flushed, and the copy removed. A copy that fails (a
//     full disk without fallocate) puts the old contents back at once; one
//     that a SIGKILL or power cut interrupts is undone by the next
//     replacement of the file, which finds the copy first. Where no copy can
//     be kept at all, the file is written unprotected (why() tells). A
//     reader that takes no lock may see part of the new contents during the
//     copy.
//
//   - As a stream: a FIFO, device or terminal is opened without waiting
//     (a FIFO without a reader is refused after a short wait, never waited
//     on for ever) and written as it is.
//
// Runs at once. A replacement in place takes an exclusive lock on the old
// file, flock and POSIX (an open file description's) both; a rename takes
// a shared one, so that it waits for a program writing the file under a
// lock, and for a replacement in place, but not for readers. The wait is
// bounded (lock_wait); past it the file is left as it was (Busy).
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
                  // directory or one refusing a new file, a FIFO without a reader
    LinkRefused,  // the path goes through a link the kernel refuses to follow
  };
  /// What commit() did.
  enum class Committed {
    Yes,     // the new contents are in place
    Failed,  // a write failed (a full disk, a file size limit); the old file is as it was
    Busy,    // another program held the file locked for the whole wait; the old file is as it was
  };

  /// `temp_prefix` begins the temporary file's name in the directory.
  explicit FileReplacement(const char* temp_prefix = ".quorvane.ans.") : prefix_(temp_prefix) {}
  /// Abandons a replacement that was begun and not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Begins replacing the file at host path `path` (a DOS path is mapped by
  /// the caller, see dos_path.h). Nothing is created in the file's directory
  /// and the old file is not written, but for a leftover of an earlier run
  /// that is removed or undone.
  Begun begin(const std::string& path);
  /// Where the new contents go, after a successful begin(); readable too.
  int fd() const { return fd_; }
  /// Writes all of `data` to fd(); false on a write error.
  bool write(const void* data, std::size_t size);
  /// Puts the new contents in place of the old file.
  Committed commit();
  /// Drops the new contents; the old file stays as it was.
  void abandon();
  /// After commit(): why the regular file was written in place (a short
  /// phrase, "it has a second hard link"), or empty when it was not.
  const std::string& why() const { return why_; }
  /// How long commit() waits for another program's lock, in milliseconds.
  void lock_wait(int ms) { lock_wait_ms_ = ms; }

 private:
  enum class Way { Tmpfile, Named, InPlace, Stream };
  bool carry_over(int to);
  Committed by_rename();
  Committed in_place();
  Committed copy_over(int to, bool readable, long long size);
  std::string undo_name(int fd) const;
  bool undo_leftovers(int to);
  void undo_leftover();
  void remove_leftovers();

  std::string prefix_;
  int lock_wait_ms_ = 15000;
  int dir_ = -1;           // the directory holding the file (O_PATH)
  std::string name_;       // the file's name in it
  int old_ = -1;           // the old file (read-only, or write-only for a stream); -1 when new
  int fd_ = -1;            // the new contents
  Way way_ = Way::Tmpfile;
  std::string why_;
  bool catching_xfsz_ = false;
};

}  // namespace replace
