#include "CaptureSources.h"

#include <utility>

#include "AppError.h"
#include "CaptureError.h"
#include "FileSource.h"
#include "Interrupt.h"
#include "RawReader.h"
#include "SessionArchiveCheck.h"
#include "SigrokLoader.h"
#include "VcdReader.h"
#include "VcdTimeStep.h"

namespace {

SigrokRequest Request(const Options& options) {
  SigrokRequest request;
  request.capture = options.capture;
  request.fallback_rate_hz = options.sample_rate_hz;
  request.driver = options.driver;
  request.configs = options.configs;
  request.limit_samples = options.limit_samples;
  request.limit_msec = options.limit_msec;
  request.channels = options.channels;
  request.triggers = options.triggers;
  request.scan = options.scan;
  request.input_format = options.input_format;
  return request;
}

// A dump read as a stream, whatever layers its content shows (gzip, FST); with `apart`, a regular
// file's body read on several threads once its header is read.
std::unique_ptr<CaptureSource> Dump(const Options& options, bool apart) {
  VcdReader::Options vcd(options.sample_rate_hz);
  vcd.have_time_unit = options.have_time_unit;
  vcd.time_unit = options.time_unit;
  return std::make_unique<FileSource>(
      std::make_unique<CaptureInput>(options.capture, CaptureInput::Content::kDump),
      [vcd, path = options.capture](
          CaptureSink& sink, const CaptureInput& input) mutable -> std::unique_ptr<CaptureReader> {
        // A file can be looked at ahead for the finest time step; a pipe cannot, nor can a file
        // whose dump is compressed (asked once the reader has read the header, so its content is
        // known).
        if (input.Size() != 0) {
          vcd.time_step = [&input, path](uint64_t body_offset) {
            return input.ReadsRegularFileAsItIs()
                       ? VcdTimeStep::ScanFile(path, body_offset, &Interrupt::Requested)
                       : 0;
          };
        }
        return std::make_unique<VcdReader>(sink, std::move(vcd));
      },
      apart ? FileSource::GoParallel(
                  [path = options.capture](CaptureReader& reader, const CaptureInput& input)
                      -> std::unique_ptr<ParallelVcdFile> {
                    auto& dump = static_cast<VcdReader&>(reader);
                    // Up to the capture's start the reader goes on alone: the header, the
                    // time step, the channels are all it knows a chunk by.
                    if (!dump.Begun() || !input.ReadsRegularFileAsItIs()) return nullptr;
                    return std::make_unique<ParallelVcdFile>(path, dump.BytesFed(), dump);
                  })
            : FileSource::GoParallel());
}

std::unique_ptr<CaptureSource> Raw(const Options& options) {
  const RawReader::Options raw{options.raw_channels, options.sample_rate_hz};
  return std::make_unique<FileSource>(
      std::make_unique<CaptureInput>(options.capture, CaptureInput::Content::kAsItIs),
      [raw](CaptureSink& sink, const CaptureInput&) -> std::unique_ptr<CaptureReader> {
        return std::make_unique<RawReader>(sink, raw);
      });
}

std::unique_ptr<CaptureSource> Session(const Options& options) {
  // Before libsigrok reads a session, which it takes on trust; here Ctrl-C is still heard.
  try {
    if (!SessionArchiveCheck::CheckFile(options.capture, &Interrupt::Requested))
      throw AppError::Interrupted();
  } catch (const CaptureError& error) {
    throw AppError::Failure(options.capture + ": " + error.what());
  }
  // libsigrok's threads (the session's, libusb's) leave SIGINT to the main thread.
  Interrupt::BlockedInScope blocked;
  return SigrokLoader::Entry().open_session(Request(options));
}

}  // namespace

CaptureFormats::Query CaptureSources::Query(const Options& options) {
  CaptureFormats::Query query;
  query.driver = !options.driver.empty();
  query.input_format = !options.input_format.empty();
  query.raw = options.raw_channels != 0;
  query.memory_limit = options.memory_limit != 0;
  query.sessions = SigrokLoader::Built();
  CaptureFormats::Look(options.capture, query);
  return query;
}

std::unique_ptr<CaptureSource> CaptureSources::Open(CaptureFormats::Format format,
                                                    const Options& options) {
  using Format = CaptureFormats::Format;
  switch (format) {
    case Format::kNone:
      return nullptr;
    case Format::kDevice: {
      Interrupt::BlockedInScope blocked;
      return SigrokLoader::Entry().open_device(Request(options));
    }
    case Format::kInputModule: {
      Interrupt::BlockedInScope blocked;
      return SigrokLoader::Entry().open_input(Request(options));
    }
    case Format::kRaw:
      return Raw(options);
    case Format::kSession:
      return Session(options);
    // A regular file that is a dump as it is: read as any dump is, for now. A reader that makes
    // use of the whole file being there (mapped, scanned ahead) takes its place here.
    case Format::kVcdFile:
      return Dump(options, true);
    case Format::kDump:
      return Dump(options, false);
  }
  return nullptr;
}

int CaptureSources::ListDevices(const Options& options) {
  return SigrokLoader::Entry().list(Request(options));
}
