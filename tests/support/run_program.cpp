#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "slot_layout.h"

namespace testing_support {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Give back permissions a test may have taken away, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

namespace {

// The program's end of one standard stream, and the test's end (or -1).
struct Ends {
  int child = -1, parent = -1;
};

Ends make_stream(Stream kind, bool input) {
  if (kind == Stream::Closed) return {};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Ends e = input ? Ends{fds[0], fds[1]} : Ends{fds[1], fds[0]};
  if (kind == Stream::Broken) {
    close(e.parent);
    e.parent = -1;
  }
  return e;
}

}  // namespace

Running start(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // the test's own writes to a pipe the program has closed
  const Ends ends[3] = {make_stream(options.in, true), make_stream(options.out, false),
                        make_stream(options.err, false)};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Each stream to its number, or that number closed; the pipes' other
    // descriptors close on exec.
    for (int fd = 0; fd < 3; ++fd) {
      if (ends[fd].child < 0)
        close(fd);
      else if (ends[fd].child == fd)
        fcntl(fd, F_SETFD, 0);
      else
        dup2(ends[fd].child, fd);
    }
    signal(SIGPIPE, SIG_DFL);
    if (options.drop_root && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0))
      _exit(CannotDropRoot);
    for (const auto& e : options.env) {
      std::size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Running r;
  r.pid = pid;
  for (const Ends& e : ends)
    if (e.child >= 0) close(e.child);
  r.in = ends[0].parent;
  r.out = ends[1].parent;
  r.err = ends[2].parent;
  r.input = options.input;
  if (r.in >= 0 && r.input.empty()) {
    close(r.in);
    r.in = -1;
  }
  return r;
}

RunResult finish(Running& running) {
  RunResult result;
  std::size_t written = 0;
  while (running.out >= 0 || running.err >= 0 || running.in >= 0) {
    pollfd fds[3];
    int n = 0;
    if (running.out >= 0) fds[n++] = {running.out, POLLIN, 0};
    if (running.err >= 0) fds[n++] = {running.err, POLLIN, 0};
    if (running.in >= 0) fds[n++] = {running.in, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == running.in) {
        ssize_t w = write(running.in, running.input.data() + written, running.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == running.input.size()) {
          close(running.in);
          running.in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == running.out;
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        close(fds[i].fd);
        (is_out ? running.out : running.err) = -1;
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  Running r = start(program, args, options);
  return finish(r);
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input, const std::string& cwd) {
  RunOptions options;
  options.input = input;
  options.cwd = cwd;
  return run(program, args, options);
}

namespace {

bool is_write_call(std::uint64_t nr) {
  return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
}

// Whether descriptor `fd` of process `pid` is open on the file `target`.
bool open_on(int pid, std::uint64_t fd, const struct stat& target) {
  struct stat st;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

}  // namespace

RunResult run_killed_at_write(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options, const std::string& file, KillAt when, bool& wrote) {
  struct stat target;
  if (stat(file.c_str(), &target) != 0) throw std::runtime_error("no such file: " + file);
  if (options.input.size() > 65536) throw std::runtime_error("input too large for a traced run");
  RunOptions traced = options;
  traced.traced = true;
  Running running = start(program, args, traced);
  // The input goes into the pipe at once, so that the program never waits
  // for the test while it is stopped.
  if (running.in >= 0) {
    if (write(running.in, running.input.data(), running.input.size()) != ssize_t(running.input.size()))
      throw std::runtime_error("cannot feed a traced run");
    close(running.in);
    running.in = -1;
  }
  wrote = false;
  int status = 0;
  bool killed = false, at_write = false;
  for (bool first = true;; first = false) {
    if (waitpid(running.pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid failed");
    }
    if (!WIFSTOPPED(status)) break;
    if (first) ptrace(PTRACE_SETOPTIONS, running.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal_to_pass = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, running.pid, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
        at_write = !killed && is_write_call(info.entry.nr) && open_on(running.pid, info.entry.args[0], target);
      if (at_write && (when == KillAt::WriteStarts ? info.op == PTRACE_SYSCALL_INFO_ENTRY
                                                   : info.op == PTRACE_SYSCALL_INFO_EXIT)) {
        wrote = true;
        killed = true;
        kill(running.pid, SIGKILL);
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);  // the program's own signals; SIGTRAP comes with exec
    }
    ptrace(PTRACE_SYSCALL, running.pid, nullptr, signal_to_pass);
  }
  // The program has ended: what it wrote is in the pipes, whole.
  RunResult result;
  for (auto [fd, text] : {std::pair{running.out, &result.out}, {running.err, &result.err}}) {
    if (fd < 0) continue;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text->append(buf, std::size_t(n));
    }
    close(fd);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_shell(const std::string& command, const RunOptions& options) {
  return run("/bin/sh", {"-c", command}, options);
}

void patch_slot(const std::string& exe, long offset, const std::string& path) {
  if (path.size() > slots::MaxPathLength) throw std::runtime_error("slot path too long: " + path);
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

std::string crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

std::string record(const std::string& word, std::size_t length) {
  std::string line = "12/22/26 09:14:03 KR " + word + " FILE.ZIP";
  line.resize(length, '.');
  return line;
}

}  // namespace testing_support
