#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AnalyzerTypes.h"
#include "Timebase.h"

// What the user asked analyzer-host for.
struct Options {
  enum class Progress { kAuto, kAlways, kNever };

  std::string capture;          // a VCD or raw file, "-" for standard input; empty for none
  uint32_t raw_channels = 0;    // 0: the capture is a VCD
  uint32_t sample_rate_hz = 0;  // 0: not given
  bool have_time_unit = false;  // --time-unit: one time unit of a VCD is this duration
  Timebase::Duration time_unit;
  uint64_t trigger_sample = 0;
  bool simulate = false;
  uint64_t simulate_samples = 0;

  // A capture through libsigrok: a device, or a file in one of libsigrok's formats.
  std::string driver;                // "demo", "fx2lafw:conn=1.5"; empty: no device
  std::vector<std::string> configs;  // --config "KEY=VALUE", in order
  uint64_t limit_samples = 0;        // --samples; 0: not given
  uint64_t limit_msec = 0;           // --time; 0: not given
  std::string channels;              // --channels "D0,D3"; empty: every logic channel
  std::string triggers;              // --triggers "D0=r"; empty: none
  bool scan = false;
  bool show = false;
  std::string input_format;   // --input-format "csv:samplerate=1m"; empty: VCD or raw
  uint64_t memory_limit = 0;  // --memory-limit, in bytes; 0: what the machine has

  bool list_settings = false;
  std::vector<std::string> sets;  // "TITLE=VALUE", in order
  std::string settings_in;
  std::string settings_out;

  std::string frames;  // "-" for standard output
  std::string export_file;
  std::string svg;      // the picture's file; empty for none
  std::string window;   // --window "START:END"; empty: the span of the first frames
  std::string measure;  // --measure "START:END", in --window's syntax; empty for none
  DisplayBase radix = DisplayBase::Decimal;
  Progress progress = Progress::kAuto;
  bool quiet = false;
  std::string module;      // empty: the Edgetally module beside the program
  bool view = false;       // --view: serve the run to a browser until Ctrl-C
  uint16_t view_port = 0;  // 0: a free port
  // --view-channels: channels kept for the viewer besides the first 256, as --set names them
  std::vector<std::string> view_channels;

  bool help = false;
  bool version = false;
  bool manual_page = false;  // --manual-page: print the manual page analyzer-host(1) as roff
};

// The command line of analyzer-host. Parse() throws AppError (usage) naming what is wrong.
// Parse(), Help() and ManualPage() come from one table of options (CommandLine.cpp): an option is
// added there, with its names, its value, its help lines and what it sets, so the manual page
// cannot tell of other options than --help does.
class CommandLine {
 public:
  static Options Parse(const std::vector<std::string>& arguments);

  // What the module's settings dialog offers, for --help and the manual page: its analyzer's name
  // and the titles of its settings, or, when the module could not be loaded, why not.
  struct SettingTitles {
    std::string analyzer;
    std::vector<std::string> titles;
    std::string unavailable;  // empty when the titles are known
  };

  static std::string Help(const SettingTitles& settings);
  // The manual page analyzer-host(1), in roff (man(7)), for the given program version.
  static std::string ManualPage(const SettingTitles& settings, const std::string& version);

  // The simulated device's rate when --sample-rate is not given.
  static constexpr uint32_t kDefaultSimulationRate = 10000000;
};
