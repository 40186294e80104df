#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FinishedRun.h"

class Console;
class FrameWriter;
class OutputFile;

// The outputs of a run, each described once, by a row of Rows(): the option that names it, where
// the command line keeps its target, and when and by what it is written. The check that no output
// is a file the run reads or another output (RunFiles), the command line's options, the opening,
// the writing and the committing all go through these rows, so an output is added as one row and
// its writer.
//
// The documents (every output but the frames table) are OutputFiles, written whole or not at all:
// each writer writes its temporary file, and only Commit(), once the whole run has succeeded, puts
// them in place; destroying the RunOutputs before removes what was written.
class RunOutputs {
 public:
  // What a writer may use besides the run.
  struct Context {
    const Options& options;
    Console& console;  // its progress bar, for a writer that takes a while
    // Holds (true) and releases the viewer's downloads of the export; unset: no viewer.
    std::function<void(bool)> hold_exports;
  };
  // Writes the run into `out`'s temporary file. False when Ctrl-C stopped it; throws AppError
  // naming the target when it cannot write.
  using Writer = bool (*)(OutputFile& out, const FinishedRun& run, const Context& context);

  enum class When {
    kAtOpening,  // a document complete once the settings are applied: written when opened
    kAsItGoes,   // the frames table, written as the analyzer commits frames (FrameWriter)
    kAtTheEnd,   // a document of the finished run
  };

  struct Row {
    const char* option;            // "--export", as the command line and messages name it
    std::string Options::*target;  // its file; empty: not asked for; "-": standard output
    When when;
    Writer writer;      // null for the frames table
    const char* doing;  // what the program does while writing it, for a message: "exporting"
  };

  // In the order the check of files names them and the documents are written and committed.
  static const std::vector<Row>& Rows();
  // The row of `option`, or null.
  static const Row* Find(const std::string& option);
  // Whether any output asked for goes to standard output.
  static bool OnStandardOutput(const Options& options);

  explicit RunOutputs(const Options& options);  // kept by reference
  ~RunOutputs();

  // Makes every output asked for ready: the documents first, which only take a temporary file
  // (those written at opening are written now), then the frames table, whose FIFO may wait for
  // its reader. Throws AppError naming the file that cannot be made or written.
  void Open(const FinishedRun& run, const Context& context);
  // The frames table; null when not asked for or not yet open.
  FrameWriter* Frames() const { return frames_.get(); }
  // Writes the documents of the finished run, in the rows' order; `starting` is told of each
  // before it is written. False when Ctrl-C stopped one.
  template <typename Starting>
  bool WriteEnd(const FinishedRun& run, const Context& context, Starting starting);
  // The documents take their names. Throws AppError as OutputFile::Commit does.
  void Commit();
  // The target of `row`, as messages name it; empty when it is not open.
  std::string Name(const Row& row) const;

  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

 private:
  OutputFile* Document(const Row& row) const;
  bool Write(const Row& row, const FinishedRun& run, const Context& context) const;

  const Options& options_;
  std::vector<std::unique_ptr<OutputFile>> documents_;  // by row; null where none
  std::unique_ptr<FrameWriter> frames_;
};

template <typename Starting>
bool RunOutputs::WriteEnd(const FinishedRun& run, const Context& context, Starting starting) {
  for (const Row& row : Rows()) {
    if (row.when != When::kAtTheEnd || Document(row) == nullptr) continue;
    starting(row);
    if (!Write(row, run, context)) return false;
  }
  return true;
}
