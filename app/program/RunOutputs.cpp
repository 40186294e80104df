/*
 * Drives a run's outputs from one static table, with `documents_` holding one slot per row at the
 * same index. Open() fills the slots asked for and writes the settings at once, WriteEnd() writes
 * the documents of the finished run, and Commit() then puts them in place. The frames table is
 * held apart, so its slot stays null.
 */
#include "RunOutputs.h"

#include "ExportWriter.h"
#include "FrameWriter.h"
#include "OutputFile.h"
#include "SvgExport.h"

namespace {

bool WriteSettings(OutputFile& out, const FinishedRun& run, const RunOutputs::Context&) {
  const char* text = run.settings->SaveSettingsString();
  // A null settings string gives an empty document.
  out.Write(text != nullptr ? text : "");
  return true;
}

bool WritePicture(OutputFile& out, const FinishedRun& run, const RunOutputs::Context& context) {
  SvgExport::Write(out, context.options.window, run);
  return true;
}

}  // namespace

// The table is built once and its rows stay at fixed addresses, which Find()'s pointers and
// Document()'s index arithmetic rely on.
const std::vector<RunOutputs::Row>& RunOutputs::Rows() {
  // This order is the one the file check names two outputs in ("--frames and --export both
  // write to standard output") and the documents are written and committed in.
  static const std::vector<Row> rows = {
      {"--settings-out", &Options::settings_out, When::kAtOpening, WriteSettings,
       "saving the settings"},
      {"--frames", &Options::frames, When::kAsItGoes, nullptr, "writing the frames"},
      {"--export", &Options::export_file, When::kAtTheEnd, ExportWriter::Write, "exporting"},
      {"--svg", &Options::svg, When::kAtTheEnd, WritePicture, "drawing"},
  };
  return rows;
}

const RunOutputs::Row* RunOutputs::Find(const std::string& option) {
  for (const Row& row : Rows()) {
    if (option == row.option) return &row;
  }
  return nullptr;
}

bool RunOutputs::OnStandardOutput(const Options& options) {
  for (const Row& row : Rows()) {
    if (options.*row.target == "-") return true;
  }
  return false;
}

RunOutputs::RunOutputs(const Options& options) : options_(options), documents_(Rows().size()) {}

RunOutputs::~RunOutputs() = default;

void RunOutputs::Open(const FinishedRun& run, const Context& context) {
  const std::vector<Row>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& target = options_.*rows[i].target;
    if (target.empty() || rows[i].when == When::kAsItGoes) continue;
    // Stored before it is written, so if the writer throws, the document is still owned here and
    // its temporary file goes with it.
    documents_[i] = std::make_unique<OutputFile>(target);
    if (rows[i].when == When::kAtOpening) Write(rows[i], run, context);
  }
  // A second pass, because the frames row stands before --export and --svg: opened in the first
  // loop, it could wait before those were known to be writable.
  for (const Row& row : rows) {
    const std::string& target = options_.*row.target;
    if (!target.empty() && row.when == When::kAsItGoes)
      frames_ = std::make_unique<FrameWriter>(target, run.radix);
  }
}

void RunOutputs::Commit() {
  // Documents are committed one at a time, so when a later one throws, those before it are already
  // in place.
  for (const std::unique_ptr<OutputFile>& document : documents_) {
    if (document) document->Commit();
  }
}

std::string RunOutputs::Name(const Row& row) const {
  const OutputFile* document = Document(row);
  return document != nullptr ? document->Name() : std::string();
}

OutputFile* RunOutputs::Document(const Row& row) const {
  const std::vector<Row>& rows = Rows();
  // The index comes from the row's address, so `row` must be an element of Rows() and not a copy;
  // the --export row gives 2.
  const size_t index = static_cast<size_t>(&row - rows.data());
  return index < rows.size() ? documents_[index].get() : nullptr;
}

bool RunOutputs::Write(const Row& row, const FinishedRun& run, const Context& context) const {
  // The row needs a writer and an open document: Open() has just made it, and WriteEnd() skips
  // rows without one.
  return row.writer(*Document(row), run, context);
}
