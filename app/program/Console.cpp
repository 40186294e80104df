/*
 * Writes lines and a self-overwriting progress bar to standard error, under one mutex so that
 * threads do not mix their output. Printing a line first blanks the bar, using its remembered
 * width, and the next progress call draws it afresh. Quiet drops warnings, plain lines and the
 * bar, but not errors or notices.
 */
#include "Console.h"

#include <cstdio>

namespace {
constexpr const char* kProgram = "analyzer-host: ";
constexpr int kBarCells = 30;
}  // namespace

Console::Console(bool quiet, bool show_progress)
    : quiet_(quiet), show_progress_(show_progress && !quiet) {}

void Console::Error(const std::string& message) {
  Print(kProgram + message);
}

void Console::Notice(const std::string& message) {
  Print(kProgram + message);
}

void Console::Warning(const std::string& message) {
  if (!quiet_) Print(kProgram + message);
}

void Console::Info(const std::string& line) {
  if (!quiet_) Print(line);
}

void Console::Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
  const std::string text = line + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void Console::Progress(const char* label, double fraction, const std::string& detail, bool now) {
  if (!show_progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto time = std::chrono::steady_clock::now();
  // Width 0 means the bar was cleared or never drawn, so it is drawn without waiting out the 100
  // ms.
  if (!now && bar_width_ > 0 && time - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = time;

  std::string text = label;
  if (fraction >= 0) {
    if (fraction > 1) fraction = 1;
    // Rounds down: 0.42 of 30 cells gives 12 filled and 18 dots.
    const int filled = static_cast<int>(fraction * kBarCells);
    text += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBarCells - filled), '.') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    text += percent;
  }
  text += "  " + detail;
  std::string line = "\r" + text;
  // Blanks cover the tail of a longer text drawn before.
  if (text.size() < bar_width_) line += std::string(bar_width_ - text.size(), ' ');
  bar_width_ = text.size();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Console::ClearProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

// The caller holds mutex_, which is not recursive, so this must not lock it again.
void Console::ClearLocked() {
  if (bar_width_ == 0) return;
  const std::string blank = "\r" + std::string(bar_width_, ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  bar_width_ = 0;
}
