// SPDX-License-Identifier: GPL-2.0-or-later
#include "replace_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace replace {

namespace {

constexpr int MaxLinks = 40;         // as the kernel's own limit on a path's links
constexpr int StreamWaitMs = 2000;   // for a FIFO's reader to open its end
constexpr int LockPollMs = 20;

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

// SIGXFSZ caught while any replacement is begun (when it was at its
// default): the one the kernel sends this process for a write past the file
// size limit (SI_USER from this process itself) is let go, so that the
// write fails with EFBIG; one sent by another process ends it as before.
int xfsz_users = 0;
bool xfsz_was_default = false;

extern "C" void xfsz_caught(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, by its default action, when the handler returns
}

void catch_xfsz() {
  if (xfsz_users++ > 0) return;
  struct sigaction now;
  xfsz_was_default = sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
  if (!xfsz_was_default) return;
  struct sigaction caught = {};
  caught.sa_sigaction = xfsz_caught;
  caught.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGXFSZ, &caught, nullptr);
}

void restore_xfsz() {
  if (--xfsz_users > 0 || !xfsz_was_default) return;
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGXFSZ, &dfl, nullptr);
}

long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TempLetters = 6;

// A name for a temporary file: `prefix` and six letters or digits.
std::string temp_name(const std::string& prefix) {
  unsigned char bytes[TempLetters];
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
  for (unsigned char b : bytes) name += Letters[b % (sizeof Letters - 1)];
  return name;
}

// True when `name` is one that temp_name(prefix) gives.
bool is_temp_name(std::string_view name, const std::string& prefix) {
  if (name.size() != prefix.size() + TempLetters || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (std::strchr(Letters, c) == nullptr || c == '\0') return false;
  return true;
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

// True when the directory is append-only (chattr +a): it takes new names
// and removes none.
bool append_only(int dir) {
  struct statx d;
  return statx(dir, "", AT_EMPTY_PATH, 0, &d) == 0 && (d.stx_attributes_mask & d.stx_attributes & STATX_ATTR_APPEND);
}

// True when the directory would refuse to rename over `old` (the kernel's
// rules for removing a name): an append-only directory, or a sticky one
// with the file owned by neither this user nor the directory's owner.
bool rename_refused(int dir, const struct stat& old) {
  struct stat d;
  if (fstat(dir, &d) != 0) return false;
  const uid_t me = geteuid();
  return append_only(dir) || ((d.st_mode & S_ISVTX) && old.st_uid != me && d.st_uid != me);
}

// /proc/self/fd/N, through which an unnamed file is given a name.
std::string proc_fd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void sync_dir(int dir) {
  int d = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  fsync(d);
  close(d);
}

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

// Copies all of `from` (from its start) to `to` at its position.
bool copy_all(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return false;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!write_all(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// The whole of regular file `fd`, `size` bytes, read from its start.
bool read_whole(int fd, long long size, std::string& bytes) {
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `name` in `dir` with `flags`, never waiting in the open itself: a
// FIFO without a reader (ENXIO) and a lease another program holds on the
// file (EWOULDBLOCK, its holder told to let go) are tried again for up to
// `wait_ms`. The descriptor then blocks as usual.
int open_soon(int dir, const char* name, int flags, int wait_ms) {
  const long long until = now_ms() + wait_ms;
  for (;;) {
    int fd = openat(dir, name, flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      const int now = fcntl(fd, F_GETFL);
      if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
      return fd;
    }
    if ((errno != EWOULDBLOCK && errno != ENXIO) || now_ms() >= until) return -1;
    const int error = errno;
    sleep_ms(10);
    errno = error;
  }
}

// Takes `fd`'s whole-file locks, flock's and an open file description's
// POSIX one, shared or exclusive, without waiting; true when both are held
// (or the file system keeps no such locks).
bool try_lock(int fd, bool exclusive) {
  const bool flocked = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  if (!flocked && errno == EWOULDBLOCK) return false;
  struct flock whole = {};
  whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0 || (errno != EAGAIN && errno != EACCES)) return true;
  if (flocked) flock(fd, LOCK_UN);
  return false;
}

// try_lock, again and again for up to `wait_ms`.
bool lock(int fd, bool exclusive, int wait_ms) {
  const long long until = now_ms() + wait_ms;
  while (!try_lock(fd, exclusive)) {
    if (now_ms() >= until) return false;
    sleep_ms(LockPollMs);
  }
  return true;
}

void unlock(int fd) {
  flock(fd, LOCK_UN);
  struct flock whole = {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_SETLK, &whole);
}

// The state directory for copies that a file's own directory cannot hold:
// $XDG_STATE_HOME/quorvane, else ~/.local/state/quorvane, made (0700) when
// `make`. O_PATH, or -1 when there is none.
int state_dir(bool make) {
  std::string base;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    if (!home || home[0] != '/') {
      const struct passwd* pw = getpwuid(geteuid());
      if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') return -1;
      home = pw->pw_dir;
    }
    base = std::string(home) + "/.local/state";
  }
  const std::string dir = base + "/quorvane";
  if (make) {
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
      mkdir(dir.substr(0, slash).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
  }
  return open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The copy of the old contents kept during a write in place:
//   16 bytes  "quorvane undo 1\n"
//    8 bytes  the file's device, little-endian
//    8 bytes  its inode
//    8 bytes  the length of the contents
//    8 bytes  their FNV-1a 64-bit hash
//   the contents
constexpr std::string_view UndoMagic = "quorvane undo 1\n";
constexpr std::size_t UndoHeader = UndoMagic.size() + 4 * 8;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

std::string undo_header(const struct stat& st, std::string_view contents) {
  std::string h(UndoMagic);
  put64(h, st.st_dev);
  put64(h, st.st_ino);
  put64(h, contents.size());
  put64(h, fnv1a(contents));
  return h;
}

// Writes the copy `name` in `dir` and flushes it with its name; 0, or the
// error (nothing is left then).
int write_undo(int dir, const std::string& name, const struct stat& st, const std::string& contents) {
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const std::string header = undo_header(st, contents);
  int error = 0;
  if (!write_all(fd, header.data(), header.size()) || !write_all(fd, contents.data(), contents.size()) ||
      fsync(fd) != 0)
    error = errno ? errno : EIO;
  close(fd);
  if (error != 0) {
    unlinkat(dir, name.c_str(), 0);
    return error;
  }
  sync_dir(dir);
  return 0;
}

// Undoes an interrupted write in place from the copy `name` in `dir`, this
// user's own, into `to` (open for writing, `st`), then removes the copy. A
// copy that is not whole was being written when its run ended, before the
// file was touched: it is only removed. False when a whole copy could not
// be put back (it stays for the next run).
bool undo_from(int dir, const std::string& name, int to, const struct stat& st) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat u;
  std::string copy;
  if (fstat(fd, &u) != 0 || !S_ISREG(u.st_mode) || u.st_uid != geteuid() || !read_whole(fd, u.st_size, copy)) {
    close(fd);
    return true;  // none of this user's: left alone
  }
  close(fd);
  bool good = true;
  if (copy.size() >= UndoHeader) {
    const std::string_view contents = std::string_view(copy).substr(UndoHeader);
    if (std::string_view(copy).substr(0, UndoHeader) == undo_header(st, contents))
      good = pwrite(to, contents.data(), contents.size(), 0) == static_cast<ssize_t>(contents.size()) &&
             ftruncate(to, static_cast<off_t>(contents.size())) == 0 && fdatasync(to) == 0;
  }
  if (good) {
    unlinkat(dir, name.c_str(), 0);
    sync_dir(dir);
  }
  return good;
}

bool full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO; }

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

FileReplacement::Begun FileReplacement::begin(const std::string& path) {
  abandon();
  why_.clear();
  way_ = Way::Tmpfile;
  const Begun found = find(path, dir_, name_);
  if (found != Begun::Yes) return found;
  remove_leftovers();
  struct stat st;
  const bool exists = fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    abandon();
    return Begun::CannotWrite;
  }
  if (exists) {
    // Refused where an ordinary open for writing would refuse it, asked
    // without opening it so.
    if (faccessat(dir_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
      abandon();
      return Begun::CannotWrite;
    }
    if (S_ISREG(st.st_mode)) {
      old_ = openat(dir_, name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (old_ < 0) old_ = open_soon(dir_, name_.c_str(), O_WRONLY, lock_wait_ms_);  // written, not read
      if (old_ < 0 || fstat(old_, &st) != 0 || !S_ISREG(st.st_mode)) {
        abandon();
        return Begun::CannotWrite;
      }
      undo_leftover();
      if (st.st_nlink > 1) {
        why_ = "it has a second hard link";
      } else if (rename_refused(dir_, st)) {
        why_ = "its directory refuses to rename over it";
      }
      if (!why_.empty()) way_ = Way::InPlace;
    } else {
      old_ = open_soon(dir_, name_.c_str(), O_WRONLY, StreamWaitMs);
      if (old_ < 0) {
        abandon();
        return Begun::CannotWrite;
      }
      way_ = Way::Stream;
    }
  }
  if (way_ == Way::Tmpfile) {
    const bool proc = access("/proc/self/fd", X_OK) == 0;
    fd_ = proc ? openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, exists ? 0600 : 0666) : -1;
    const int error = proc ? errno : EOPNOTSUPP;
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX | LOCK_NB);  // alive: no other run removes it once it has a name
      if (exists && !carry_over(fd_)) {
        close(fd_);
        fd_ = -1;
        why_ = "a new file would not keep its owner, group or permissions";
        way_ = Way::InPlace;
      }
    } else if ((error == EOPNOTSUPP || error == EISDIR) && faccessat(dir_, ".", W_OK | X_OK, AT_EACCESS) == 0) {
      way_ = Way::Named;
    } else if (exists) {
      why_ = "its directory refuses new files";
      way_ = Way::InPlace;
    } else {
      abandon();
      return Begun::CannotWrite;
    }
  }
  // Without an unnamed file, the old one may be written in place after all:
  // the kernel's own open for writing answers, which also refuses what
  // faccessat does not know (a read-only sysfs attribute, even to root).
  if (exists && (way_ == Way::Named || way_ == Way::InPlace)) {
    const int probe = open_soon(dir_, name_.c_str(), O_WRONLY, lock_wait_ms_);
    if (probe < 0) {
      abandon();
      return Begun::CannotWrite;
    }
    close(probe);
  }
  // Composed in memory, and copied at the end.
  if (fd_ < 0 && (fd_ = memfd_create("replacement", MFD_CLOEXEC)) < 0) {
    abandon();
    return Begun::CannotWrite;
  }
  catch_xfsz();
  catching_xfsz_ = true;
  return Begun::Yes;
}

// Gives `to` everything of the old file that decides who may use it; false
// when it did not get all of it. A file system that keeps no modes or ACLs
// of its own (FAT: fchmod answers ENOSYS) gives every file the same ones,
// and the comparison at the end decides.
bool FileReplacement::carry_over(int to) {
  struct stat old, now;
  if (fstat(old_, &old) != 0) return false;
  // Owner and group, or the group alone, as install and sed -i do; before
  // the mode, since a change of owner clears set-id bits.
  if (fchown(to, old.st_uid, old.st_gid) != 0) (void)!fchown(to, static_cast<uid_t>(-1), old.st_gid);
  if (fchmod(to, old.st_mode & 07777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // The mode and ACL, then the other extended attributes (those of
  // /etc/xattr.conf's "permissions" and "skip" lists are left out).
  if (perm_copy_fd(nullptr, old_, nullptr, to, nullptr) != 0) {
    // Lost only when the old file has an ACL beyond its mode.
    const int extended = acl_extended_fd(old_);
    if (extended == 1 || (extended < 0 && errno != ENOTSUP && errno != ENOSYS)) return false;
  }
  if (attr_copy_fd(nullptr, old_, nullptr, to, nullptr, nullptr) != 0) return false;
  if (fstat(to, &now) != 0) return false;
  return now.st_gid == old.st_gid && (now.st_uid == old.st_uid || old.st_uid == 0) &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

FileReplacement::Committed FileReplacement::by_rename() {
  // Waits for a program writing the file under a lock, and for a write in
  // place; readers go on reading the old file.
  if (old_ >= 0 && !lock(old_, false, lock_wait_ms_)) return Committed::Busy;
  bool placed = false;
  if (way_ == Way::Tmpfile) {
    if (fsync(fd_) != 0) return Committed::Failed;
    HeldSignals held;  // nothing ends the run between the link and the rename
    // A new file is linked in under its own name; over an old one (or one
    // that appeared meanwhile), under a temporary name renamed over it.
    const std::string from = proc_fd(fd_);
    placed = old_ < 0 && linkat(AT_FDCWD, from.c_str(), dir_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    for (int tries = 0; !placed && tries < 100; ++tries) {
      const std::string temp = temp_name(prefix_);
      if (linkat(AT_FDCWD, from.c_str(), dir_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        placed = renameat(dir_, temp.c_str(), dir_, name_.c_str()) == 0;
        if (!placed) unlinkat(dir_, temp.c_str(), 0);
        break;
      }
      if (errno != EEXIST) break;
    }
  } else {
    // Named from the start of the copy to the rename, the signals held.
    HeldSignals held;
    std::string temp;
    int to = -1;
    for (int tries = 0; to < 0 && tries < 100; ++tries) {
      temp = temp_name(prefix_);
      to = openat(dir_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old_ >= 0 ? 0600 : 0666);
      if (to < 0 && errno != EEXIST) break;
      if (to >= 0 && flock(to, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(to);  // another run found it first, and removes it
        to = -1;
      }
    }
    if (to >= 0) {
      if (old_ >= 0 && !carry_over(to)) {
        why_ = "a new file would not keep its owner, group or permissions";
      } else if (!copy_all(fd_, to) || fsync(to) != 0) {
        unlinkat(dir_, temp.c_str(), 0);
        close(to);
        return Committed::Failed;
      } else {
        placed = renameat(dir_, temp.c_str(), dir_, name_.c_str()) == 0;
      }
      if (!placed) unlinkat(dir_, temp.c_str(), 0);
      close(to);
    }
  }
  if (!placed) {
    // Refused after all (a rule the checks before did not foresee): the
    // old file is written in place.
    if (old_ < 0) return Committed::Failed;
    if (why_.empty()) why_ = "its directory refuses the rename";
    unlock(old_);
    return in_place();
  }
  // The rename itself reaches the disk with the directory.
  sync_dir(dir_);
  return Committed::Yes;
}

// Opens the old file for writing (and reading, for the copy of its old
// contents) and locks it against every other writer and locking reader.
FileReplacement::Committed FileReplacement::in_place() {
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size < 0) return Committed::Failed;
  int to = open_soon(dir_, name_.c_str(), O_RDWR, lock_wait_ms_);
  const bool readable = to >= 0;
  if (to < 0 && errno == EACCES) to = open_soon(dir_, name_.c_str(), O_WRONLY, lock_wait_ms_);
  if (to < 0) return errno == EWOULDBLOCK ? Committed::Busy : Committed::Failed;
  Committed done = Committed::Failed;
  struct stat st;
  if (!lock(to, true, lock_wait_ms_))
    done = Committed::Busy;
  else if (fstat(to, &st) == 0 && S_ISREG(st.st_mode))
    done = copy_over(to, readable, size);
  close(to);
  return done;
}

// Copies the new contents over the old file `to`, locked, with a copy of
// its old contents kept until the new ones are whole and flushed.
FileReplacement::Committed FileReplacement::copy_over(int to, bool readable, long long size) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur)
    return Committed::Failed;
  HeldSignals held;  // no signal ends the run between the copy and its end
  struct stat st;
  if (!undo_leftovers(to) || fstat(to, &st) != 0) return Committed::Failed;
  const std::string undo = undo_name(to);
  std::string before;
  int kept_in = -1, state = -1;
  const bool have_before = readable && read_whole(to, st.st_size, before);
  if (have_before) {
    int error = append_only(dir_) ? EPERM : write_undo(dir_, undo, st, before);
    if (error == 0) {
      kept_in = dir_;
    } else if (!full(error) && (state = state_dir(true)) >= 0) {
      error = write_undo(state, undo, st, before);
      if (error == 0) kept_in = state;
    }
    if (kept_in < 0 && full(error)) {
      if (state >= 0) close(state);
      return Committed::Failed;  // no room for the copy: nothing touched
    }
  }
  if (kept_in < 0) why_ += "; no copy of the old contents could be kept";
  bool good = size == 0 || fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP ||
              errno == ENOSYS;
  bool touched = false;
  if (good) {
    touched = true;
    good = lseek(to, 0, SEEK_SET) == 0 && copy_all(fd_, to) && ftruncate(to, size) == 0 && fdatasync(to) == 0;
  }
  // A failed copy (a full disk where no room could be reserved) puts the
  // old contents back, into the room they had.
  bool settled = good || !touched;
  if (!good && touched && have_before)
    settled = pwrite(to, before.data(), before.size(), 0) == static_cast<ssize_t>(before.size()) &&
              ftruncate(to, static_cast<off_t>(before.size())) == 0 && fdatasync(to) == 0;
  if (kept_in >= 0 && settled) {
    unlinkat(kept_in, undo.c_str(), 0);
    sync_dir(kept_in);
  }
  if (state >= 0) close(state);
  return good ? Committed::Yes : Committed::Failed;
}

std::string FileReplacement::undo_name(int fd) const {
  struct stat st;
  if (fstat(fd, &st) != 0) return prefix_ + "undo";
  return prefix_ + "undo-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// Undoes what an interrupted write in place left in `to` (open for
// writing, locked), from its copy in the file's directory or the state
// directory.
bool FileReplacement::undo_leftovers(int to) {
  struct stat st;
  if (fstat(to, &st) != 0) return false;
  const std::string undo = undo_name(to);
  bool good = undo_from(dir_, undo, to, st);
  const int state = state_dir(false);
  if (state >= 0) {
    good = undo_from(state, undo, to, st) && good;
    close(state);
  }
  return good;
}

// At the start, an earlier run's interrupted write in place is undone, when
// no other run holds the file.
void FileReplacement::undo_leftover() {
  const std::string undo = undo_name(old_);
  struct stat u;
  bool there = fstatat(dir_, undo.c_str(), &u, AT_SYMLINK_NOFOLLOW) == 0;
  const int state = state_dir(false);
  if (state >= 0) {
    there = there || fstatat(state, undo.c_str(), &u, AT_SYMLINK_NOFOLLOW) == 0;
    close(state);
  }
  if (!there) return;
  const int to = open_soon(dir_, name_.c_str(), O_WRONLY, 0);
  if (to < 0) return;
  struct stat now, old;
  if (fstat(to, &now) == 0 && fstat(old_, &old) == 0 && now.st_ino == old.st_ino && now.st_dev == old.st_dev &&
      try_lock(to, true)) {
    HeldSignals held;
    undo_leftovers(to);
  }
  close(to);
}

// Removes the temporary names earlier runs left in the directory (SIGKILL
// or a power cut between naming and renaming): this user's regular files
// of the pattern that no live replacement holds locked.
void FileReplacement::remove_leftovers() {
  const int d = openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  DIR* listing = fdopendir(d);
  if (!listing) {
    close(d);
    return;
  }
  while (const struct dirent* e = readdir(listing)) {
    if (!is_temp_name(e->d_name, prefix_)) continue;
    struct stat named, held;
    if (fstatat(d, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid())
      continue;
    int fd = openat(d, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = openat(d, e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        fstatat(d, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      unlinkat(d, e->d_name, 0);
    close(fd);
  }
  closedir(listing);
}

bool FileReplacement::write(const void* data, std::size_t size) {
  return write_all(fd_, static_cast<const char*>(data), size);
}

FileReplacement::Committed FileReplacement::commit() {
  if (fd_ < 0) return Committed::Failed;
  Committed done = Committed::Failed;
  if (way_ == Way::Stream)
    done = copy_all(fd_, old_) ? Committed::Yes : Committed::Failed;
  else if (way_ == Way::InPlace)
    done = in_place();
  else
    done = by_rename();
  abandon();
  return done;
}

void FileReplacement::abandon() {
  for (int* fd : {&fd_, &old_, &dir_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  name_.clear();
  if (catching_xfsz_) restore_xfsz();
  catching_xfsz_ = false;
}

}  // namespace replace
