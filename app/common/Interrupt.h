#pragma once

#include <string>

#include <sys/types.h>

class AnalyzerResults;

// The signals analyzer-host handles.
//
// Ctrl-C (SIGINT): the first one sets a flag that the program's loops look at, interrupts a
// blocking call on the main thread (no SA_RESTART), and cancels a running export through the
// host; a second one ends the program at once.
// SIGTERM and SIGHUP end the program at once, by the signal.
// Whenever the program ends by a signal, the temporary files registered below are removed first,
// so that a killed run leaves no half-written document behind (only SIGKILL cannot be caught).
// Writing to a closed pipe is an error the writer sees (EPIPE), not a signal: SIGPIPE is ignored;
// so is SIGXFSZ, so that a file past the size limit is a write error (EFBIG) like a full disk.
class Interrupt {
 public:
  static void Install();
  static bool Requested();
  // While set, the first Ctrl-C only asks for the end of a capture that runs until stopped
  // (EndOfCaptureAsked()); Requested() stays false, and the next Ctrl-C interrupts as usual.
  static void SetFirstEndsCapture(bool on);
  static bool EndOfCaptureAsked();

  // While set, a SIGINT also cancels the export of these results.
  static void SetExportTarget(AnalyzerResults* results);

  // open(2) that goes on after a signal, unless it was Ctrl-C: then it throws AppError
  // (interrupted). A FIFO's open waits for its other end, and Ctrl-C must end that wait. Returns
  // the descriptor, or -1 with errno set.
  static int Open(const std::string& path, int flags, mode_t mode = 0);

  // Registers a file for removal should the program end by a signal; returns a slot for
  // Unregister, or -1 when all slots are taken (the file is then left to its owner alone).
  static int RemoveOnSignal(const std::string& path);
  static void Unregister(int slot);

  // Keeps SIGINT, SIGTERM and SIGHUP away from threads started in the scope (they inherit the
  // mask), so that they always reach the main thread.
  class BlockedInScope {
   public:
    BlockedInScope();
    ~BlockedInScope();
    BlockedInScope(const BlockedInScope&) = delete;
    BlockedInScope& operator=(const BlockedInScope&) = delete;
  };
};
