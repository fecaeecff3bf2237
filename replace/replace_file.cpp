// SPDX-License-Identifier: GPL-2.0-or-later
#include "replace_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>

namespace replace {

namespace {

constexpr int MaxLinks = 40;  // as the kernel's own limit on a path's links

// The signals whose default action ends the process and that may come from
// outside it (the faults a program makes itself are left alone).
void ending_signals(sigset_t* set) {
  static const int fixed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  sigemptyset(set);
  for (int sig : fixed) sigaddset(set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
}

// Holds the ending signals back while it lives; they arrive after.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    ending_signals(&set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

// A named temporary file that the signal handler removes; set while the
// ending signals are held.
volatile sig_atomic_t pending_dir = -1;
char pending_name[NAME_MAX + 1];

extern "C" void remove_pending(int sig) {
  if (pending_dir >= 0) unlinkat(pending_dir, pending_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, by its default action, when the handler returns
}

// Each ending signal at its default action removes the pending temporary
// file first; ignored ones, and a program's own handlers, stay as they are.
void catch_ending_signals() {
  sigset_t set;
  ending_signals(&set);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now;
    if (sigismember(&set, sig) != 1 || sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction act = {};
    act.sa_handler = remove_pending;
    act.sa_mask = set;
    sigaction(sig, &act, nullptr);
  }
}

// A name for a temporary file: `prefix` and six letters or digits.
std::string temp_name(const std::string& prefix) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    static unsigned long counter = 0;
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid()) << 20 ^ ++counter;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix >> 33);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
    }
  }
  std::string name = prefix;
  for (unsigned char b : bytes) name += letters[b % (sizeof letters - 1)];
  return name;
}

// True when the kernel's fs.protected_symlinks rule explains why it refused
// to follow `link` in `dir`: a sticky, world-writable directory, and the link
// owned by neither this user nor the directory's owner.
bool protected_link(int dir, const struct stat& link) {
  struct stat d;
  if (fstat(dir, &d) != 0) return false;
  const uid_t me = geteuid();
  return (d.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && link.st_uid != me && link.st_uid != d.st_uid;
}

// Finds the file `path` names, following its symbolic links as the kernel
// follows them for this process: each directory is opened by the kernel's
// path walk, and a last component that is a link is followed only when the
// kernel, asked to follow it, does not refuse. Sets `dir` (O_PATH) and `name`.
FileReplacement::Begun find(std::string path, int& dir, std::string& name) {
  using Begun = FileReplacement::Begun;
  int base = AT_FDCWD;
  for (int links = 0;; ++links) {
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Through "/.": the kernel holds only a path's last link to
    // fs.protected_symlinks, and a link naming the parent is not last in
    // the whole path either.
    dir = openat(base, (parent + "/.").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base != AT_FDCWD) close(base);
    if (dir < 0) return Begun::CannotWrite;
    Begun why = Begun::CannotWrite;
    struct stat link;
    if (name.empty() || name == "." || name == "..") {
      // a directory
    } else if (fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Begun::Yes;  // a new file
    } else if (!S_ISLNK(link.st_mode)) {
      return Begun::Yes;
    } else {
      struct stat target;
      char to[PATH_MAX];
      ssize_t n = 0;
      if (fstatat(dir, name.c_str(), &target, 0) != 0 && errno != ENOENT) {
        if (errno == EACCES && protected_link(dir, link)) why = Begun::LinkRefused;
      } else if (links < MaxLinks && (n = readlinkat(dir, name.c_str(), to, sizeof to)) > 0 &&
                 static_cast<std::size_t>(n) < sizeof to) {
        path.assign(to, static_cast<std::size_t>(n));  // relative to the link's directory
        base = dir;
        continue;
      }
    }
    close(dir);
    dir = -1;
    return why;
  }
}

// True when the directory would refuse to rename over `old` (the kernel's
// rules for removing a name): an append-only directory, or a sticky one
// with the file owned by neither this user nor the directory's owner.
bool rename_refused(int dir, const struct stat& old) {
  struct statx d;
  if (statx(dir, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &d) != 0) return false;
  if (d.stx_attributes_mask & d.stx_attributes & STATX_ATTR_APPEND) return true;
  const uid_t me = geteuid();
  return (d.stx_mode & S_ISVTX) && old.st_uid != me && d.stx_uid != me;
}

// /proc/self/fd/N, through which an unnamed file is given a name.
std::string proc_fd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

FileReplacement::Begun FileReplacement::begin(const std::string& path) {
  abandon();
  const Begun found = find(path, dir_, name_);
  if (found != Begun::Yes) return found;
  struct stat st;
  if (fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Refused where an ordinary open for writing would refuse it.
    old_ = openat(dir_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (old_ < 0 || fstat(old_, &st) != 0) {
      abandon();
      return Begun::CannotWrite;
    }
    in_place_ = !S_ISREG(st.st_mode) || st.st_nlink > 1 || rename_refused(dir_, st);
  } else if (errno != ENOENT) {
    abandon();
    return Begun::CannotWrite;
  }
  if (!in_place_) {
    if (!make_temp(old_ >= 0)) {
      in_place_ = true;
    } else if (old_ >= 0 && !carry_over()) {
      drop_temp();
      close(fd_);
      fd_ = -1;
      in_place_ = true;
    }
  }
  // In place: composed in memory first, copied over the old file at the end.
  if (in_place_ && (old_ < 0 || (fd_ = memfd_create("replacement", MFD_CLOEXEC)) < 0)) {
    abandon();
    return Begun::CannotWrite;
  }
  return Begun::Yes;
}

// The temporary file in the directory: unnamed where the file system allows
// it, else named and removed by the ending signals. An old file's mode is
// carried over afterwards; a new one gets what an ordinary create gives.
bool FileReplacement::make_temp(bool exists) {
  const mode_t mode = exists ? 0600 : 0666;
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  }
  catch_ending_signals();
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = temp_name(prefix_);
    if (name.size() >= sizeof pending_name) return false;
    HeldSignals held;
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    pending_dir = dir_;
    fd_ = openat(dir_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = name;
      return true;
    }
    pending_dir = -1;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the temporary file everything of the old one that decides who may
// use it; false when it did not get all of it.
bool FileReplacement::carry_over() {
  struct stat old, now;
  if (fstat(old_, &old) != 0) return false;
  // Owner and group, or the group alone, as install and sed -i do; before
  // the mode, since a change of owner clears set-id bits.
  if (fchown(fd_, old.st_uid, old.st_gid) != 0) (void)!fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
  if (fchmod(fd_, old.st_mode & 07777) != 0) return false;
  // The mode and ACL, then the other extended attributes (those of
  // /etc/xattr.conf's "permissions" and "skip" lists are left out).
  if (perm_copy_fd(nullptr, old_, nullptr, fd_, nullptr) != 0) return false;
  if (attr_copy_fd(nullptr, old_, nullptr, fd_, nullptr, nullptr) != 0) return false;
  if (fstat(fd_, &now) != 0) return false;
  return now.st_gid == old.st_gid && (now.st_uid == old.st_uid || old.st_uid == 0) &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

bool FileReplacement::by_rename() {
  if (fsync(fd_) != 0) return false;
  bool placed = false;
  {
    HeldSignals held;  // nothing ends the run between the link and the rename
    if (temp_.empty()) {
      // A new file is linked in under its own name; over an old one (or one
      // that appeared meanwhile), under a temporary name renamed over it.
      const std::string from = proc_fd(fd_);
      placed = old_ < 0 && linkat(AT_FDCWD, from.c_str(), dir_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      for (int tries = 0; !placed && tries < 100; ++tries) {
        const std::string name = temp_name(prefix_);
        if (linkat(AT_FDCWD, from.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temp_ = name;
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    if (!placed && !temp_.empty() && renameat(dir_, temp_.c_str(), dir_, name_.c_str()) == 0) {
      placed = true;
      temp_.clear();
      pending_dir = -1;
    }
    // Refused after all (a rule the checks before did not foresee): the
    // temporary name goes before any held signal can end the run.
    if (!placed) drop_temp();
  }
  // Then the old file is written in place.
  if (!placed) return old_ >= 0 && in_place();
  // The rename itself reaches the disk with the directory.
  int dir = openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Copies the new contents over the old file in one pass. Nothing touches the
// old file unless there is room for all of it.
bool FileReplacement::in_place() {
  struct stat st;
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (fstat(old_, &st) != 0 || size < 0 || lseek(fd_, 0, SEEK_SET) != 0) return false;
  const bool regular = S_ISREG(st.st_mode);
  if (regular) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > limit.rlim_cur)
      return false;
    if (size > 0 && fallocate(old_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
      return false;
  }
  // A regular file is copied with the ending signals held back, so that no
  // signal leaves it half old, half new; a FIFO or device is a stream whose
  // reader may stall, and stays open to them.
  std::optional<HeldSignals> held;
  if (regular) held.emplace();
  char buffer[1 << 16];
  off_t done = 0;
  bool good = true;
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      good = n == 0;
      break;
    }
    if (!write_all(old_, buffer, static_cast<std::size_t>(n))) {
      good = false;
      break;
    }
    done += n;
  }
  if (regular) {
    // Cut to the new length; after a failed write, to what was written, so
    // that no part of the old contents follows new bytes.
    good = ftruncate(old_, good ? size : done) == 0 && good;
    good = good && fdatasync(old_) == 0;
  }
  return good;
}

bool FileReplacement::write(const void* data, std::size_t size) {
  return write_all(fd_, static_cast<const char*>(data), size);
}

bool FileReplacement::commit() {
  if (fd_ < 0) return false;
  const bool good = in_place_ ? in_place() : by_rename();
  abandon();
  return good;
}

void FileReplacement::drop_temp() {
  if (temp_.empty()) return;
  HeldSignals held;
  unlinkat(dir_, temp_.c_str(), 0);
  pending_dir = -1;
  temp_.clear();
}

void FileReplacement::abandon() {
  drop_temp();
  for (int* fd : {&fd_, &old_, &dir_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  in_place_ = false;
  name_.clear();
}

}  // namespace replace
