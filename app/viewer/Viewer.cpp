/*
 * Connects a finished analyzer run to the web server that displays it. Show() gathers the run's
 * data and live callbacks into one source, wraps it in an immutable request handler and passes
 * that to the server, which is created without one. The remaining calls go straight to the server.
 */
#include "Viewer.h"

#include <utility>

#include "ViewerRequests.h"
#include "ViewerServer.h"
#include "host/SettingsAccess.h"

namespace {

// The download's name: the capture's file name with the export's extension ("csv" where the
// analyzer offers it).
std::string ExportName(const std::string& capture_name, const AnalyzerSettings& settings) {
  std::string extension = "txt";
  const std::vector<host::ExportOption> options = host::GetExportOptions(settings);
  // Only the first export option counts: its first extension is the fallback, and "csv" wins
  // wherever it stands in that option's list.
  if (!options.empty() && !options.front().extensions.empty()) {
    extension = options.front().extensions.front().extension;
    for (const host::ExportExtension& offered : options.front().extensions)
      if (offered.extension == "csv") extension = offered.extension;
  }
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept. "/tmp/my run.v2.bin" becomes
  // "my_run.v2" plus the extension; a leading dot does not start a suffix.
  std::string stem = capture_name.substr(capture_name.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string name;
  for (const char c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.empty() || name.find_first_not_of("_") == std::string::npos) name = "capture";
  return name + "." + extension;
}

}  // namespace

Viewer::Viewer() : server_(std::make_unique<ViewerServer>(nullptr)) {}

void Viewer::Show(const FinishedRun& run, const Live& live) {
  ViewerSource source;
  source.capture = run.capture;
  const host::AnalyzerDriver* driver = live.driver;
  // Both callbacks hold the bare driver pointer, so the driver must outlive every call to them.
  source.results = [driver] { return driver->GetResults(); };
  source.state = [driver] { return driver->State(); };
  source.channels = run.channels;
  source.analyzer_name = run.analyzer_name;
  source.title = run.Title();
  source.capture_name = run.capture_name;
  source.export_name = ExportName(run.capture_name, *run.settings);
  source.sample_rate_hz = run.sample_rate_hz;
  source.trigger_sample = run.trigger_sample;
  source.radix = run.radix;
  source.stopped_by_user = live.stopped_by_user;
  source.inputs = live.inputs;
  server_->Show(std::make_shared<const ViewerRequests>(std::move(source)));
}

Viewer::~Viewer() = default;

std::string Viewer::Start(uint16_t port) {
  server_->Start(port);
  return server_->Url();
}

void Viewer::Stop() {
  server_->Stop();
}

void Viewer::HoldExports(bool on) {
  server_->HoldExports(on);
}
