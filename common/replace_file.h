// A file replaced whole on the host.
//
// The new contents are written to a temporary file beside the old one
// (".quorvane.ans.XXXXXX" in the same directory), flushed to disk and
// renamed over the old file only when they are complete: a reader of the
// file sees the old contents or the new ones, never part of them, and a
// failed or interrupted run leaves the old file exactly as it was. Two
// replacements at once each have a temporary file of their own; the later
// rename wins, whole.
//
//   - The new file keeps the old one's permission bits and, where the
//     process may set them, its owner and group; a new file gets
//     0666 & ~umask, as an ordinary create would.
//   - A path that is a symbolic link keeps the link; the file it points to
//     is replaced.
//   - A file that cannot be renamed over (a device such as /dev/full, a
//     FIFO, a terminal) is written in place instead; so is a regular file
//     the process may write in a directory that refuses it new files. In
//     place, a failed run leaves the file as it was when nothing was written
//     yet, else cut short after what was written.
//   - SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGXFSZ remove the temporary file
//     before they end the process as they would have. SIGKILL cannot be
//     caught: after it a ".quorvane.ans.XXXXXX" may stay behind, to be
//     removed by hand.
#pragma once

#include <string>

namespace dos {

class FileReplacement {
 public:
  FileReplacement() = default;
  /// Abandons a replacement that was begun and not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Begins replacing `path` (a DOS or host path, see dos_path.h): creates
  /// the temporary file, or opens a file that is written in place. Returns
  /// false, with nothing created, when the file could not be written: a
  /// directory, an existing file the process may not write, a missing
  /// directory, or one that refuses a new file when no old one may be
  /// written in place.
  bool begin(const char* path);
  /// Where the new contents go, after a successful begin().
  int fd() const { return fd_; }
  /// Flushes the new contents to disk and puts them in place of the old
  /// file. Returns false when that failed; the old file is then as it was
  /// and the temporary file is gone.
  bool commit();
  /// Removes the temporary file; the old file stays as it was.
  void abandon();

 private:
  bool cut_at_end();
  int fd_ = -1;
  bool in_place_ = false;  // writing the file itself, not a temporary one
  std::string target_;  // the file replaced, with symbolic links followed
  std::string temp_;    // the temporary file beside it
};

}  // namespace dos
