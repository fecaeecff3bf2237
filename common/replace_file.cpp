#include "replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dos_path.h"

namespace dos {

namespace {

constexpr char TempName[] = "/.quorvane.ans.XXXXXX";
constexpr int MaxLinks = 40;  // as the kernel's own limit on a path's links

// The signals that end a run and can be caught: each removes the temporary
// file first. Ignored ones (nohup's SIGHUP) stay ignored.
constexpr int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

// The temporary file the handler removes; set while signals are blocked.
char pending[PATH_MAX + sizeof TempName];
volatile sig_atomic_t have_pending = 0;

extern "C" void remove_pending(int sig) {
  if (have_pending) unlink(pending);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, by its default action, when the handler returns
}

void block_ending_signals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : EndingSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, old);
}

void catch_ending_signals() {
  for (int sig : EndingSignals) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction act = {};
    act.sa_handler = remove_pending;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` with its symbolic links followed to the file they name (which may
// not exist yet); empty when the links go round or run too deep.
std::string follow_links(std::string path) {
  for (int i = 0; i < MaxLinks; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
    if (n < 0) return "";
    to[n] = '\0';
    path = to[0] == '/' ? std::string(to) : directory_of(path) + "/" + to;
  }
  return "";
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::cut_at_end() {
  if (!in_place_) return true;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  off_t end = lseek(fd_, 0, SEEK_CUR);
  // Nothing written yet (the run failed first): the file stays as it was.
  return end <= 0 || ftruncate(fd_, end) == 0;
}

bool FileReplacement::begin(const char* path) {
  abandon();
  target_ = follow_links(host_path(path));
  if (target_.empty()) return false;
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or terminal: nothing to rename over.
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    in_place_ = fd_ >= 0;
    return in_place_;
  }
  if (exists) {
    // A report the process may not write is refused, as an open for
    // writing would refuse it, though its directory would take a new file.
    int probe = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    close(probe);
  }
  const std::string temp = directory_of(target_) + TempName;
  if (temp.size() >= sizeof pending) return false;

  catch_ending_signals();
  sigset_t old;
  block_ending_signals(&old);
  std::memcpy(pending, temp.c_str(), temp.size() + 1);
  fd_ = mkostemp(pending, O_CLOEXEC);
  have_pending = fd_ >= 0;
  if (fd_ >= 0) temp_ = pending;
  const int error = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) {
    // A directory that refuses new files to this user, holding a report it
    // may write: written in place, as an ordinary rewrite would.
    if (!exists || (error != EACCES && error != EPERM)) return false;
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    in_place_ = fd_ >= 0;
    return in_place_;
  }

  if (exists) {
    // Owner and group first: changing them may clear set-id bits.
    (void)!fchown(fd_, st.st_uid, st.st_gid);
    fchmod(fd_, st.st_mode & 07777);
  } else {
    fchmod(fd_, new_file_mode());
  }
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0) return false;
  if (in_place_) {
    bool cut = cut_at_end();
    bool closed = close(fd_) == 0 && cut;
    fd_ = -1;
    in_place_ = false;
    return closed;
  }
  bool good = fsync(fd_) == 0;
  good = close(fd_) == 0 && good;
  fd_ = -1;
  if (!good || rename(temp_.c_str(), target_.c_str()) != 0) {
    abandon();
    return false;
  }
  have_pending = 0;
  temp_.clear();
  // The rename itself reaches the disk with the directory.
  int dir = open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void FileReplacement::abandon() {
  if (fd_ >= 0) {
    cut_at_end();  // in place: a short file, never new bytes over old ones
    close(fd_);
  }
  fd_ = -1;
  in_place_ = false;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    have_pending = 0;
    temp_.clear();
  }
}

}  // namespace dos
