// Helpers for end-to-end tests: scratch directories, whole-file reads and
// writes, running a built program, and patching the path slots of a copy of
// the quorvane executable.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it (permissions given back first) when the object goes
/// away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;       // everything written on standard output
  std::string err;       // everything written on standard error
};

/// What a standard stream of the program is: a pipe of the test's (input
/// fed, or output kept), closed before the program starts (the descriptor
/// is free), or a pipe whose other end is already closed (a reader gets
/// end of file at once, a writer EPIPE or SIGPIPE).
enum class Stream { Pipe, Closed, Broken };

struct RunOptions {
  std::string input{};            // fed on standard input when it is a pipe
  std::string cwd{};              // empty: the current directory
  std::vector<std::string> env{}; // "NAME=value" sets NAME, "NAME" removes it
  Stream in = Stream::Pipe, out = Stream::Pipe, err = Stream::Pipe;
  /// Run by root, the program runs as user and group NobodyId instead, so
  /// that file permissions refuse it as they refuse any user; it ends with
  /// status CannotDropRoot if the system does not allow that.
  bool drop_root = false;
  /// The program is traced by the test (see run_killed_at_write).
  bool traced = false;
};

inline constexpr unsigned NobodyId = 65534;
inline constexpr int CannotDropRoot = 125;

/// A program started and not yet waited for.
struct Running {
  int pid = -1;
  int in = -1, out = -1, err = -1;  // the test's ends of the pipes, or -1
  std::string input;
};

/// Starts `program` (a path: PATH is not searched) with `args`; the
/// program's SIGPIPE is the default one, as a shell gives it.
Running start(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});
/// Feeds the input, reads standard output and error to their ends, and
/// waits for the program.
RunResult finish(Running& running);

/// start() and finish() at once.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);
/// Runs `program` with `args` in directory `cwd` (empty: the current one),
/// feeding `input` on standard input, and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "", const std::string& cwd = "");

/// When a traced run is killed: as its first write to the file starts (the
/// write does not happen) or as it returns (the write has happened).
enum class KillAt { WriteStarts, WriteReturns };

/// Runs `program` traced and kills it with SIGKILL at its first write
/// (write, pwrite, writev, pwritev) to a descriptor open on `file`, which
/// must exist, or lets it end if none comes; `wrote` tells which. The input
/// and the output must fit in a pipe (64 KiB).
RunResult run_killed_at_write(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options, const std::string& file, KillAt when, bool& wrote);

/// A shell command through /bin/sh -c, with the same options.
RunResult run_shell(const std::string& command, const RunOptions& options = {});

/// Writes one 41-byte slot image (the path, then zero bytes) at `offset` of
/// the file `exe`, as quorvcfg does.
void patch_slot(const std::string& exe, long offset, const std::string& path);

/// Copies the built quorvane to `dest` and points its three slots at `log`,
/// `report` and `header`.
void make_configured_quorvane(const std::string& dest, const std::string& log,
                              const std::string& report, const std::string& header);

/// A scratch directory for a configured copy of quorvane: the copy's path
/// and those of a log, a report and a header picture beside it.
struct QuorvaneScratch {
  ScratchDir dir;
  std::string exe = dir / "quorvane";
  std::string log = dir / "activity.log";
  std::string report = dir / "report.ans";
  std::string header = dir / "header.ans";
  /// Copies the built quorvane to `exe` and points its slots at
  /// `log_slot`, `report_slot` and `header_slot`.
  void configure(const std::string& log_slot, const std::string& report_slot,
                 const std::string& header_slot) const {
    make_configured_quorvane(exe, log_slot, report_slot, header_slot);
  }
};

/// The built quorvane, as given by the build.
std::string quorvane_binary();

/// `text` as a DOS text stream writes it: every LF goes out as CR LF.
std::string crlf(const std::string& text);

/// A log record line of `length` characters (no line end) with `word` as
/// characters 22 to 26, where quorvane's record tests look.
std::string record(const std::string& word, std::size_t length = 33);

}  // namespace testing_support
