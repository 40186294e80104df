#pragma once

#include <cstddef>
#include <string>

// The formats analyzer-host reads, and how a capture is known to be one of them: by an option,
// or by its first bytes (never by its name or extension). Each format is one row of the table in
// CaptureFormats.cpp, tried in order; the program builds each format's source (CaptureSources).
// A format that is new is a reader, a row here and its source there.
class CaptureFormats {
 public:
  enum class Format {
    kNone,         // no capture: the settings alone (--list-settings), or a simulation
    kDevice,       // --driver: a device through libsigrok
    kInputModule,  // --input-format: a file or a pipe through one of libsigrok's input modules
    kRaw,          // --raw-channels: raw binary samples
    kSession,      // a sigrok session file (a zip archive), read by libsigrok
    kVcdFile,      // a regular file holding a VCD dump as it is
    kDump,         // any other dump: from a pipe, compressed (gzip) or an FST dump, inflated and
                   // converted as it is read (CaptureInput)
  };

  // What the first bytes of a capture say it is. Layers (gzip, FST) are decoded to the dump
  // inside; kPlain is anything else, read as a VCD dump.
  enum class Content { kUndecided, kPlain, kGzip, kFst, kSession };
  // The most bytes Classify() looks at.
  static constexpr size_t kLongestMagic = 19;
  // kUndecided while `head` is a proper prefix of a known start and more may come (not `ended`).
  static Content Classify(const std::string& head, bool ended);

  // What tells the capture's format: the options that choose one, and the capture itself.
  struct Query {
    bool driver = false;        // --driver
    bool input_format = false;  // --input-format
    bool raw = false;           // --raw-channels
    bool memory_limit = false;  // --memory-limit
    bool sessions = false;      // this program reads sigrok sessions (built with libsigrok)
    enum class Path { kNone, kMissing, kRegular, kStream };
    Path path = Path::kNone;  // no capture, none there, a regular file, stdin or another file
    std::string head;         // the first bytes of a regular file, up to kLongestMagic
  };
  // Query::path and Query::head of the capture "path" ("-" for standard input, "" for none). Only
  // a regular file is looked at: opening a FIFO here would wait for its writer, and take the
  // bytes the capture's reader is to read.
  static void Look(const std::string& path, Query& query);

  // The format of the capture.
  static Format Detect(const Query& query);
  // Why the options given do not go with the format (a usage error); "" when they do.
  static std::string Refusal(Format format, const Query& query);
  // The format's name for messages.
  static const char* Name(Format format);
  // Whether the capture grows in memory for as long as it runs, so that a budget bounds it.
  static bool Budgeted(Format format);
  // Whether the first sample (and so the channels) may keep the run waiting for any time: a
  // device, a pipe. A file's header comes at once.
  static bool MayWait(Format format, const Query& query);
};
