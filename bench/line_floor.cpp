// A reference point for the log benchmark: the least a program can do per
// line. Reads the file in 128 KiB blocks and finds each line feed with
// memchr, nothing else; prints the number of lines.
//
//   line_floor FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: line_floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  static unsigned char buf[128 * 1024];
  long lines = 0;
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    const unsigned char* p = buf;
    const unsigned char* end = buf + n;
    while ((p = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++p;
      ++lines;
    }
  }
  std::printf("%ld\n", lines);
  return 0;
}
