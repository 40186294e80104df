#pragma once

#include <chrono>
#include <mutex>
#include <string>

// Standard error as analyzer-host uses it: error and warning lines that start with the program's
// name, one summary line, and a progress bar redrawn in place. Any thread may call it; a line
// printed while the bar shows clears the bar first.
class Console {
 public:
  Console(bool quiet, bool show_progress);

  // "analyzer-host: <message>", even when quiet.
  void Error(const std::string& message);
  // "analyzer-host: <message>", even when quiet: what the user asked to be told (--view's URL).
  void Notice(const std::string& message);
  // "analyzer-host: <message>", unless quiet.
  void Warning(const std::string& message);
  // The line as it is, unless quiet.
  void Info(const std::string& line);

  // Redraws the bar, at most ten times a second unless `now`: "<label> [####....]  42%  <detail>",
  // or without the bar when fraction is below 0 (the total is unknown).
  void Progress(const char* label, double fraction, const std::string& detail, bool now = false);
  void ClearProgress();

 private:
  void ClearLocked();
  void Print(const std::string& line);

  std::mutex mutex_;
  bool quiet_;
  bool show_progress_;
  size_t bar_width_ = 0;  // characters of the bar on screen; 0 when none shows
  std::chrono::steady_clock::time_point last_draw_{};
};
