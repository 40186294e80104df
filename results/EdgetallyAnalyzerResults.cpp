#include "EdgetallyAnalyzerResults.h"

#include <cstring>
#include <fstream>
#include <string>

#include <Analyzer.h>
#include <AnalyzerHelpers.h>
#include <Frame.h>

namespace {

// Buffer size for the host's formatting helpers.
constexpr uint32_t kTextSize = 128;
// Data bits handed to the number formatting; wider counts keep all their digits.
constexpr uint32_t kDataBits = 8;

void AddNotSupported(AnalyzerResults& results) {
  results.ClearResultStrings();
  results.AddResultString("not supported");
}

// A failed export must not look like a finished one: say so, naming the file.
void ReportWriteFailure(const char* file) {
  // Built by appending: constructing a string from a pointer would instantiate a member template
  // here, which would then be exported from the module along with the analyzer.
  std::string message;
  message.append("Edgetally: could not write export file ");
  if (file != nullptr) message.append(file);
  AnalyzerHelpers::Assert(message.c_str());
}

}  // namespace

EdgetallyAnalyzerResults::EdgetallyAnalyzerResults(EdgetallyAnalyzerSettings* analyzer_settings,
                                                   Analyzer* owner)
    : settings(analyzer_settings), analyzer(owner) {}

EdgetallyAnalyzerResults::~EdgetallyAnalyzerResults() = default;

void EdgetallyAnalyzerResults::MakeBubbleText(uint64_t frame_index, Channel& /*channel*/,
                                              DisplayBase display_base) {
  ClearResultStrings();
  const Frame frame = GetFrame(frame_index);
  char text[kTextSize];
  AnalyzerHelpers::GetNumberString(frame.value, display_base, kDataBits, text, kTextSize);
  AddResultString(text);
}

void EdgetallyAnalyzerResults::WriteExportFile(const char* file, DisplayBase display_base,
                                               uint32_t /*export_type_user_id*/) {
  if (file == nullptr) {
    ReportWriteFailure(file);
    return;
  }
  // Text mode: line ends become CR LF on Windows. Every line is flushed as it is written, so an
  // export that stops early leaves only whole lines.
  std::ofstream out(file, std::ios::out | std::ios::trunc);
  if (!out) {
    ReportWriteFailure(file);
    return;
  }
  const uint64_t trigger_sample = analyzer->GetTriggerSample();
  const uint32_t sample_rate = analyzer->GetSampleRate();

  out << "Time [s],Value" << std::endl;
  if (!out) {
    ReportWriteFailure(file);
    return;
  }
  // Frames committed while the export runs are left out.
  const uint64_t frame_count = GetNumFrames();
  // One line is built whole and then written and flushed with one call.
  char line[2 * kTextSize + 2];
  for (uint64_t i = 0; i < frame_count; ++i) {
    const Frame frame = GetFrame(i);
    AnalyzerHelpers::GetTimeString(frame.start_sample, trigger_sample, sample_rate, line,
                                   kTextSize);
    size_t length = std::strlen(line);
    line[length++] = ',';
    AnalyzerHelpers::GetNumberString(frame.value, display_base, kDataBits, line + length,
                                     kTextSize);
    length += std::strlen(line + length);
    line[length++] = '\n';
    out.write(line, static_cast<std::streamsize>(length));
    out.flush();
    if (!out) {
      ReportWriteFailure(file);
      return;
    }
    if (UpdateExportProgressAndCheckForCancel(i, frame_count)) return;
  }
}

void EdgetallyAnalyzerResults::MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) {
  const Frame frame = GetFrame(frame_index);
  ClearResultStrings();
  char text[kTextSize];
  AnalyzerHelpers::GetNumberString(frame.value, display_base, kDataBits, text, kTextSize);
  AddResultString(text);
}

void EdgetallyAnalyzerResults::MakePacketTableText(uint64_t /*packet_id*/,
                                                   DisplayBase /*display_base*/) {
  AddNotSupported(*this);
}

void EdgetallyAnalyzerResults::MakeTransactionTableText(uint64_t /*transaction_id*/,
                                                        DisplayBase /*display_base*/) {
  AddNotSupported(*this);
}
