// Helpers for end-to-end tests: scratch directories, whole-file reads and
// writes, running a built program, and patching the path slots of a copy of
// the quorvane executable.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes away.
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

/// Runs `program` with `args` in directory `cwd` (empty: the current one),
/// feeding `input` on standard input, and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input = "", const std::string& cwd = "");

/// Writes one 41-byte slot image (the path, then zero bytes) at `offset` of
/// the file `exe`, as quorvcfg does.
void patch_slot(const std::string& exe, long offset, const std::string& path);

/// Copies the built quorvane to `dest` and points its three slots at `log`,
/// `report` and `header`.
void make_configured_quorvane(const std::string& dest, const std::string& log,
                              const std::string& report, const std::string& header);

/// The built quorvane, as given by the build.
std::string quorvane_binary();

/// `text` as a DOS text stream writes it: every LF goes out as CR LF.
std::string crlf(const std::string& text);

/// A log record line of `length` characters (no line end) with `word` as
/// characters 22 to 26, where quorvane's record tests look.
std::string record(const std::string& word, std::size_t length = 33);

}  // namespace testing_support
