#include "CommandLine.h"

#include <utility>

#include "AppError.h"
#include "SvgExport.h"

namespace {

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

uint64_t Number(const std::string& option, const std::string& text, uint64_t min, uint64_t max,
                const char* what) {
  uint64_t value = 0;
  if (!ParseUnsigned(text, max, value) || value < min) {
    throw AppError::Usage(option + " takes " + what + " from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + text + "'");
  }
  return value;
}

// A count as sigrok writes one: 2000, 2k, 2m, 1g (thousands, millions, billions).
uint64_t Count(const std::string& option, const std::string& text) {
  std::string digits = text;
  uint64_t scale = 1;
  if (!digits.empty()) {
    const char suffix = digits.back();
    if (suffix == 'k' || suffix == 'K') scale = 1000;
    if (suffix == 'm' || suffix == 'M') scale = 1000000;
    if (suffix == 'g' || suffix == 'G') scale = 1000000000;
    if (scale != 1) digits.pop_back();
  }
  uint64_t value = 0;
  if (!ParseUnsigned(digits, UINT64_MAX / scale, value) || value == 0) {
    throw AppError::Usage(option + " takes a number of samples such as 5000, 20k or 2m, not '" +
                          text + "'");
  }
  return value * scale;
}

// A duration: 500 or 500ms, 2s, 1min.
uint64_t Milliseconds(const std::string& option, const std::string& text) {
  static const std::pair<const char*, uint64_t> kUnits[] = {{"ms", 1}, {"s", 1000}, {"min", 60000}};
  std::string digits = text;
  uint64_t scale = 1;
  for (const auto& [unit, ms] : kUnits) {
    const std::string u = unit;
    if (digits.size() > u.size() && digits.compare(digits.size() - u.size(), u.size(), u) == 0) {
      digits.resize(digits.size() - u.size());
      scale = ms;
      break;
    }
  }
  uint64_t value = 0;
  if (!ParseUnsigned(digits, UINT64_MAX / scale, value) || value == 0) {
    throw AppError::Usage(option + " takes a duration such as 500ms, 2s or 1min, not '" + text +
                          "'");
  }
  return value * scale;
}

DisplayBase Radix(const std::string& text) {
  static const std::pair<const char*, DisplayBase> kRadixes[] = {
      {"dec", DisplayBase::Decimal},
      {"hex", DisplayBase::Hexadecimal},
      {"bin", DisplayBase::Binary},
      {"ascii", DisplayBase::ASCII},
      {"asciihex", DisplayBase::AsciiHex}};
  for (const auto& [name, radix] : kRadixes) {
    if (text == name) return radix;
  }
  throw AppError::Usage("--radix takes dec, hex, bin, ascii or asciihex, not '" + text + "'");
}

Options::Progress ProgressMode(const std::string& text) {
  if (text == "auto") return Options::Progress::kAuto;
  if (text == "always") return Options::Progress::kAlways;
  if (text == "never") return Options::Progress::kNever;
  throw AppError::Usage("--progress takes auto, always or never, not '" + text + "'");
}

}  // namespace

Options CommandLine::Parse(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> captures;
  bool sample_rate_given = false;
  bool trigger_given = false;
  bool options_done = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_done || argument == "-" || argument.empty() || argument[0] != '-') {
      captures.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }

    // --name=value or --name value.
    std::string name = argument;
    std::string inline_value;
    bool has_inline_value = false;
    if (argument.rfind("--", 0) == 0) {
      const size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        name = argument.substr(0, equals);
        inline_value = argument.substr(equals + 1);
        has_inline_value = true;
      }
    }
    const auto value = [&]() -> std::string {
      if (has_inline_value) return inline_value;
      if (i + 1 >= arguments.size()) throw AppError::Usage(name + " needs a value");
      return arguments[++i];
    };
    const auto path = [&]() -> std::string {
      std::string text = value();
      if (text.empty()) throw AppError::Usage(name + " needs a file name");
      return text;
    };
    const auto no_value = [&] {
      if (has_inline_value) throw AppError::Usage(name + " takes no value");
    };

    if (name == "--help" || name == "-h") {
      no_value();
      options.help = true;
    } else if (name == "--version") {
      no_value();
      options.version = true;
    } else if (name == "--quiet" || name == "-q") {
      no_value();
      options.quiet = true;
    } else if (name == "--list-settings") {
      no_value();
      options.list_settings = true;
    } else if (name == "--raw-channels") {
      options.raw_channels = static_cast<uint32_t>(Number(name, value(), 1, 64, "a channel count"));
    } else if (name == "--sample-rate") {
      options.sample_rate_hz =
          static_cast<uint32_t>(Number(name, value(), 1, UINT32_MAX, "a rate in Hz"));
      sample_rate_given = true;
    } else if (name == "--time-unit") {
      const std::string text = value();
      std::string unit;
      const Timebase::DurationFault fault = Timebase::ParseDuration(text, options.time_unit, unit);
      if (fault != Timebase::DurationFault::kNone) {
        throw AppError::Usage("--time-unit takes a duration such as 10ns or 1us, not '" + text +
                              "': " + Timebase::Describe(fault, "'" + unit + "'"));
      }
      options.have_time_unit = true;
    } else if (name == "--trigger") {
      options.trigger_sample = Number(name, value(), 0, UINT64_MAX, "a sample");
      trigger_given = true;
    } else if (name == "--simulate") {
      options.simulate = true;
      options.simulate_samples = Number(name, value(), 1, UINT64_MAX - 1, "a number of samples");
    } else if (name == "--driver") {
      options.driver = value();
      if (options.driver.empty())
        throw AppError::Usage("--driver needs a driver's name, such as demo");
    } else if (name == "--config") {
      std::string assignment = value();
      if (assignment.find('=') == std::string::npos) {
        throw AppError::Usage("--config takes KEY=VALUE, not '" + assignment + "'");
      }
      options.configs.push_back(std::move(assignment));
    } else if (name == "--samples") {
      options.limit_samples = Count(name, value());
    } else if (name == "--time") {
      options.limit_msec = Milliseconds(name, value());
    } else if (name == "--channels") {
      options.channels = value();
      if (options.channels.empty()) throw AppError::Usage("--channels needs channel names");
    } else if (name == "--triggers") {
      options.triggers = value();
      if (options.triggers.empty()) throw AppError::Usage("--triggers needs CHANNEL=MATCH");
    } else if (name == "--scan") {
      no_value();
      options.scan = true;
    } else if (name == "--show") {
      no_value();
      options.show = true;
    } else if (name == "--input-format") {
      options.input_format = value();
      if (options.input_format.empty())
        throw AppError::Usage("--input-format needs a format's name");
    } else if (name == "--set") {
      std::string assignment = value();
      if (assignment.find('=') == std::string::npos) {
        throw AppError::Usage("--set takes \"TITLE=VALUE\", not '" + assignment + "'");
      }
      options.sets.push_back(std::move(assignment));
    } else if (name == "--settings-in") {
      options.settings_in = path();
    } else if (name == "--settings-out") {
      options.settings_out = path();
    } else if (name == "--frames") {
      options.frames = path();
    } else if (name == "--export") {
      options.export_file = path();
    } else if (name == "--svg") {
      options.svg = path();
    } else if (name == "--window") {
      options.window = value();
      SvgExport::CheckWindow(options.window);
    } else if (name == "--radix") {
      options.radix = Radix(value());
    } else if (name == "--progress") {
      options.progress = ProgressMode(value());
    } else if (name == "--module") {
      options.module = path();
    } else if (name == "--view") {
      no_value();
      options.view = true;
    } else if (name == "--view-port") {
      options.view_port = static_cast<uint16_t>(Number(name, value(), 1, 65535, "a port"));
    } else {
      throw AppError::Usage("unknown option '" + name + "' (see --help)");
    }
  }

  if (options.help || options.version) return options;

  if (captures.size() > 1) {
    throw AppError::Usage("more than one capture given ('" + captures[0] + "' and '" + captures[1] +
                          "')");
  }
  if (!captures.empty()) {
    if (captures[0].empty()) throw AppError::Usage("the capture's file name is empty");
    options.capture = captures[0];
  }
  const bool device = !options.driver.empty();
  if (options.scan || options.show) {
    if (options.scan && options.show) throw AppError::Usage("give --scan or --show, not both");
    if (options.show && !device)
      throw AppError::Usage("--show lists a device's options; give --driver");
    if (!options.capture.empty() || options.simulate) {
      throw AppError::Usage(std::string(options.scan ? "--scan" : "--show") +
                            " lists devices and reads no capture");
    }
    return options;
  }
  const auto device_only = [&](bool given, const char* option) {
    if (given && !device)
      throw AppError::Usage(std::string(option) + " sets up a device capture; give --driver");
  };
  device_only(!options.configs.empty(), "--config");
  device_only(options.limit_samples != 0, "--samples");
  device_only(options.limit_msec != 0, "--time");
  device_only(!options.channels.empty(), "--channels");
  device_only(!options.triggers.empty(), "--triggers");
  if (device) {
    if (!options.capture.empty()) {
      throw AppError::Usage("--driver captures from a device; do not give a capture too ('" +
                            options.capture + "')");
    }
    if (options.simulate || options.raw_channels != 0 || !options.input_format.empty()) {
      throw AppError::Usage(
          "--driver captures from a device and goes with neither --simulate, --raw-channels nor "
          "--input-format");
    }
    if (options.limit_samples != 0 && options.limit_msec != 0) {
      throw AppError::Usage("give --samples or --time, not both (neither: a continuous capture)");
    }
    if (!options.triggers.empty() && trigger_given) {
      throw AppError::Usage("--trigger and --triggers both set the trigger; give one");
    }
  }
  if (!options.input_format.empty()) {
    if (options.capture.empty()) throw AppError::Usage("--input-format needs a capture to read");
    if (options.raw_channels != 0 || options.simulate) {
      throw AppError::Usage("--input-format goes with neither --raw-channels nor --simulate");
    }
  }
  if (options.simulate && !options.capture.empty()) {
    throw AppError::Usage("--simulate makes its own capture; do not give one ('" + options.capture +
                          "')");
  }
  if (options.simulate && options.raw_channels != 0) {
    throw AppError::Usage("--raw-channels reads a capture and does not go with --simulate");
  }
  if (options.raw_channels != 0 && options.capture.empty() && !options.list_settings) {
    throw AppError::Usage("--raw-channels needs a capture to read");
  }
  if (options.raw_channels != 0 && !sample_rate_given) {
    throw AppError::Usage(
        "--raw-channels needs --sample-rate: raw captures do not tell their rate");
  }
  if (options.have_time_unit && (options.raw_channels != 0 || options.simulate)) {
    throw AppError::Usage("--time-unit reads the times of a VCD capture and does not go with " +
                          std::string(options.simulate ? "--simulate" : "--raw-channels"));
  }
  if (options.capture.empty() && !options.simulate && !options.list_settings && !device) {
    throw AppError::Usage(
        "no capture given: name a VCD file, - for standard input, or use --simulate (see --help)");
  }
  if (!options.window.empty() && options.svg.empty()) {
    throw AppError::Usage("--window picks the part of the capture --svg draws; give --svg too");
  }
  if (options.view_port != 0 && !options.view) {
    throw AppError::Usage("--view-port picks the port --view listens on; give --view too");
  }
  if (options.view && options.list_settings) {
    throw AppError::Usage(
        "--list-settings prints the settings and exits; it does not go with --view");
  }
  if (options.simulate && !sample_rate_given) options.sample_rate_hz = kDefaultSimulationRate;
  return options;
}

std::string CommandLine::Help() {
  return R"(Usage: analyzer-host [OPTIONS] [CAPTURE]

Runs an analyzer module (by default Edgetally, which counts pulses) over a capture, as a
logic-analyzer host would, and writes its frames and its export.

Capture:
  CAPTURE                  a VCD file (value change dump); - reads it from standard input
  --raw-channels N         read CAPTURE as raw binary: ceil(N/8) little-endian bytes per
                           sample, bit i is channel Di (N from 1 to 64); needs --sample-rate
  --sample-rate HZ         the rate of a raw capture or of the simulation (default 10000000);
                           with a VCD, resample it to HZ (times go to the nearest sample)
  --time-unit DURATION     read one time unit of a VCD as DURATION (10ns, 1us) in place of
                           its $timescale: for dumps that write sample numbers as times
  --trigger SAMPLE         the capture's trigger sample, for export times (default 0)
  --simulate SAMPLES       no CAPTURE: analyse SAMPLES samples that the analyzer simulates
                           on the channels D0 to D7

Capture through libsigrok (from a device, or a file in one of sigrok's formats):
  --driver SPEC            capture from a device: a driver as sigrok-cli takes it (demo,
                           fx2lafw, fx2lafw:conn=1.5); analysed while the samples come in
  --config KEY=VALUE       a device option (samplerate=1m, see --show); repeatable
  --samples N              capture N samples (20k, 2m); with neither --samples nor --time the
                           capture runs until Ctrl-C, which ends it and finishes the analysis
  --time DURATION          capture for a time (500ms, 2s, 1min)
  --channels D0,D3         the logic channels to capture (default: all of them)
  --triggers D0=r,...      the device's trigger: 0 1 r f e per channel; export times count from it
  --scan                   list the devices found (with --driver: of that driver)
  --show                   with --driver: list the device's channels and options
  --input-format NAME[:OPTION=VALUE...]
                           read CAPTURE with one of libsigrok's input formats (csv, binary,
                           chronovu-la8, logicport, trace32_ad, wav, vcd, ...)
  A sigrok session file (.sr, from PulseView or sigrok-cli -o) is read as it is.

Settings (a channel is named by its VCD reference, D0.. for raw and simulated captures, or
by its index from 0):
  --list-settings          print each setting with its kind, choices and value, then exit
  --set "TITLE=VALUE"      set a setting, e.g. --set "Count pulses on=clk"; repeatable
  --settings-in FILE       load a settings string saved before (applied before --set)
  --settings-out FILE      save the settings string once the settings are applied (- for
                           standard output)

Output:
  --frames FILE            write one line per frame: start, end and text, tab-separated
                           (- for standard output)
  --export FILE            write the analyzer's export (Edgetally: a CSV of time and count;
                           - for standard output)
  --svg FILE               draw the capture with the analyzer's count bubbles as an SVG picture
                           (- for standard output)
  --window START:END       the part --svg draws, in samples (1000:5000) or in seconds from the
                           trigger with a unit s, ms, us or ns (2ms:5ms); default: the first 50
                           frames
  --radix dec|hex|bin|ascii|asciihex
                           how numbers are shown in frames, export and picture (default dec)
  --progress auto|always|never
                           a progress bar on standard error (auto: when it is a terminal)
  -q, --quiet              print nothing but errors
  --view                   serve the run to a browser: print a URL (http://127.0.0.1:PORT/#TOKEN)
                           and show the traces, bubbles and frames there, live, until Ctrl-C
  --view-port PORT         the port --view listens on (default: a free one)
  --module PATH            load another analyzer module
  -h, --help               show this help
  --version                show the version

--export, --svg and --settings-out are written whole or not at all: a run that fails or is
stopped leaves a file as it was. No output may be the capture, the settings read, the module
or another output.

Exit status: 0 success, 1 failure (bad capture, unwritable output, module trouble, memory),
2 usage error or refused settings, 130 interrupted, 141 standard output's reader went away.
)";
}
