#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// Runs a program to its end and measures it from outside, as a user would with /usr/bin/time:
// through edgetally-measure, a small launcher, so that the peak resident set is the program's own.
class MeasuredRun {
 public:
  struct Result {
    double seconds = 0;     // wall time from start to exit
    uint64_t peak_rss = 0;  // the child's largest resident set, in bytes
    int exit_status = -1;   // -1 when it did not exit normally
  };

  // Runs arguments[0] with its arguments through the launcher at `measure`, standard input from
  // `input` (the read end of a pipe, say; -1: /dev/null), standard output and standard error into
  // `output_path`; the launcher's findings go to `result_path`. Throws std::runtime_error when it
  // cannot be started or measured.
  static Result Run(const std::string& measure, const std::vector<std::string>& arguments,
                    const std::string& output_path, const std::string& result_path, int input = -1);

  // Starts arguments[0] with its arguments, standard input from `input` (-1: /dev/null),
  // standard output and standard error into `output_path`, and returns its pid for the caller
  // to watch and wait for. Throws std::runtime_error when it cannot be started.
  static pid_t Start(const std::vector<std::string>& arguments, const std::string& output_path,
                     int input = -1);
};
