/*
 * Turns a window text and a finished run into an SVG picture or a one-line measurement, and checks
 * such texts before the capture is read. SvgWindow reports a bad text as std::invalid_argument;
 * each entry point catches that and throws a usage AppError naming the option. The checks drop
 * what they parse, so drawing and measuring parse the text again, now against the published
 * length.
 */
#include "SvgExport.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "AppError.h"
#include "Measurement.h"
#include "OutputFile.h"
#include "SvgWindow.h"
#include "SvgWriter.h"

namespace {

// SvgWindow's messages begin "window \"TEXT\": ", which becomes the option's name.
std::string OptionMessage(const char* option, const std::invalid_argument& error) {
  // With "--measure", a message starting window "5": becomes --measure "5":, while one without
  // that first word is joined on after a colon.
  const std::string message = error.what();
  const std::string word = "window";
  return std::string(option) + (message.compare(0, word.size(), word) == 0
                                    ? message.substr(word.size())
                                    : ": " + message);
}

}  // namespace

void SvgExport::CheckWindow(const std::string& window, const char* option) {
  try {
    SvgWindow::Parse(window);
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(OptionMessage(option, error));
  }
}

void SvgExport::CheckWindowFits(const std::string& window, uint32_t sample_rate_hz,
                                uint64_t trigger_sample, const char* option) {
  try {
    // The largest length stands in for the unknown one, so a window far to the right still passes
    // here.
    SvgWindow::Parse(window).Resolve(sample_rate_hz, trigger_sample, UINT64_MAX);
  } catch (const std::invalid_argument& error) {
    // With the capture's length not known yet, "no sample lies in it" means it ends before 0.
    const std::string message = error.what();
    // This matches the wording of the exception, so the two texts must change together.
    if (message.find("no sample of the capture") != std::string::npos) {
      throw AppError::Usage(std::string(option) + " \"" + window +
                            "\": it ends before the capture's first sample");
    }
    throw AppError::Usage(OptionMessage(option, error));
  }
}

void SvgExport::Write(OutputFile& out, const std::string& window, const FinishedRun& run) {
  const uint64_t length = run.capture->PublishedLength();
  SampleRange range;
  try {
    if (!window.empty()) {
      range = SvgWindow::Parse(window).Resolve(run.sample_rate_hz, run.trigger_sample, length);
    } else if (run.results != nullptr) {
      // Without a window text, the results choose the span; without results either, the whole
      // capture is drawn.
      range = SvgWriter::DefaultWindow(*run.results, length);
    } else {
      range = {0, length};
    }
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(std::string("--") + error.what());
  }
  // A capture of length 0 with no window and no results gives the range 0 to 0, which stops here
  // before anything is written.
  if (range.start >= range.end) {
    throw AppError::Failure(out.Name() + ": the capture holds no samples to draw");
  }

  // The picture is finished in memory first, so an exception while drawing comes before any write
  // to the output.
  std::ostringstream svg;
  SvgWriter::Write(svg, run.Picture(range));
  out.Write(svg.str());
}

std::string SvgExport::Measure(const std::string& window, const FinishedRun& run) {
  SampleRange range;
  try {
    range = SvgWindow::Parse(window).Resolve(run.sample_rate_hz, run.trigger_sample,
                                             run.capture->PublishedLength());
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(OptionMessage("--measure", error));
  }
  return Measurement::Take(*run.capture, run.UsedChannels(), run.results, range.start, range.end)
      .Line(run.sample_rate_hz);
}
