#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};
