// edgetally-measure RESULT -- PROGRAM [ARGUMENTS...]: runs PROGRAM, waits for it and writes
// "<wall seconds> <peak resident bytes> <exit status>" to RESULT, as /usr/bin/time does.
//
// The benchmarks start analyzer-host through this small program and not straight from their own
// large process: a child's peak resident set counts the memory it shared with its parent between
// fork and exec, so only a small parent gives the program's own peak.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: edgetally-measure RESULT -- PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "edgetally-measure: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    ::execv(argv[3], argv + 3);
    std::fprintf(stderr, "edgetally-measure: %s: %s\n", argv[3], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "edgetally-measure: wait4: %s\n", std::strerror(errno));
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::fprintf(stderr, "edgetally-measure: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // ru_maxrss is in KiB on Linux.
  std::fprintf(result, "%.6f %llu %d\n", seconds,
               static_cast<unsigned long long>(usage.ru_maxrss) * 1024,
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return std::fclose(result) == 0 ? 0 : 1;
}
