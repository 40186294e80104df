#pragma once

class AnalyzerResults;

// Ctrl-C (SIGINT) as analyzer-host handles it: the first one sets a flag that the program's
// loops look at, interrupts a blocking read on the main thread, and cancels a running export
// through the host; a second one ends the program at once. Writing to a closed pipe becomes an
// error the program reports (SIGPIPE is ignored).
class Interrupt {
 public:
  static void Install();
  static bool Requested();
  // Forgets a Ctrl-C the program has dealt with, so that the next one counts as the first again.
  static void Rearm();

  // While set, a SIGINT also cancels the export of these results.
  static void SetExportTarget(AnalyzerResults* results);

  // Keeps SIGINT away from threads started in the scope (they inherit the mask), so that it
  // always reaches the main thread.
  class BlockedInScope {
   public:
    BlockedInScope();
    ~BlockedInScope();
    BlockedInScope(const BlockedInScope&) = delete;
    BlockedInScope& operator=(const BlockedInScope&) = delete;
  };
};
