/*
 * Turns the argument list into Options in two stages. The loop takes each argument as a capture
 * name or an option and converts its value; the checks after the loop look at combinations, since
 * options may come in any order. Helpers in the unnamed namespace convert numbers and words. A
 * refused argument or combination throws a usage error, so a returned Options has passed the
 * checks, except that help or version skips the combinations.
 */
#include "CommandLine.h"

#include <utility>

#include "AppError.h"
#include "SvgExport.h"

namespace {

// Takes decimal digits only: no sign, space or prefix. value is written only on success. The limit
// of 20 characters is the digit count of UINT64_MAX, and leading zeros count towards it.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests v * 10 + d <= max without computing a product that could wrap. With max 64, "64"
    // passes since 6 is not above (64 - 4) / 10 = 6, while "65" fails since 6 is above (64 - 5) /
    // 10 = 5. max must be at least 9, or max - d could wrap.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

uint64_t Number(const std::string& option, const std::string& text, uint64_t min, uint64_t max,
                const char* what) {
  uint64_t value = 0;
  // The upper bound is enforced during parsing, so an overflowing number gets the same message as
  // one that is not a number.
  if (!ParseUnsigned(text, max, value) || value < min) {
    throw AppError::Usage(option + " takes " + what + " from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + text + "'");
  }
  return value;
}

DisplayBase Radix(const std::string& text) {
  static const std::pair<const char*, DisplayBase> kRadixes[] = {
      {"dec", DisplayBase::Decimal},
      {"hex", DisplayBase::Hexadecimal},
      {"bin", DisplayBase::Binary},
      {"ascii", DisplayBase::ASCII},
      {"asciihex", DisplayBase::AsciiHex}};
  for (const auto& [name, radix] : kRadixes) {
    // The match is exact, so HEX is refused.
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
  bool options_done = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone - is a capture (standard input), not an option. An empty argument is kept as a
    // capture too, so that it is refused below rather than ignored.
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
    // Kept apart from the text, as --frames= has an inline value that is empty.
    bool has_inline_value = false;
    // Only long options are split, and at the first equals sign: --set=Speed=5 gives the name
    // --set and the value Speed=5, while -q=1 stays whole and ends as an unknown option.
    if (argument.rfind("--", 0) == 0) {
      const size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        name = argument.substr(0, equals);
        inline_value = argument.substr(equals + 1);
        has_inline_value = true;
      }
    }
    // Without an inline value this takes the next argument and moves i past it, even when it
    // begins with a dash, so --frames - works. Call it once per option: a second call would
    // swallow another argument.
    const auto value = [&]() -> std::string {
      if (has_inline_value) return inline_value;
      if (i + 1 >= arguments.size()) throw AppError::Usage(name + " needs a value");
      return arguments[++i];
    };
    // An empty name is refused because an empty string in Options means that the option was not
    // given.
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
      // The minimum of 1 leaves 0 to mean that the option was not given, which the checks below
      // rely on.
      options.raw_channels = static_cast<uint32_t>(Number(name, value(), 1, 64, "a channel count"));
    } else if (name == "--sample-rate") {
      options.sample_rate_hz =
          static_cast<uint32_t>(Number(name, value(), 1, UINT32_MAX, "a rate in Hz"));
      sample_rate_given = true;
    } else if (name == "--trigger") {
      options.trigger_sample = Number(name, value(), 0, UINT64_MAX, "a sample");
    } else if (name == "--simulate") {
      options.simulate = true;
      options.simulate_samples = Number(name, value(), 1, UINT64_MAX - 1, "a number of samples");
    } else if (name == "--set") {
      std::string assignment = value();
      // Only the presence of an equals sign is checked; the title and the value are left to the
      // settings dialog.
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
      // Called now, so that a malformed window is refused before any capture is read.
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

  // Help and version need no capture, so they leave before the combinations are checked; a bad
  // option anywhere on the line has already thrown.
  if (options.help || options.version) return options;

  if (captures.size() > 1) {
    throw AppError::Usage("more than one capture given ('" + captures[0] + "' and '" + captures[1] +
                          "')");
  }
  if (!captures.empty()) {
    if (captures[0].empty()) throw AppError::Usage("the capture's file name is empty");
    options.capture = captures[0];
  }
  // An empty name was refused above, so an empty capture here means none was given.
  if (options.simulate && !options.capture.empty()) {
    throw AppError::Usage("--simulate makes its own capture; do not give one ('" + options.capture +
                          "')");
  }
  if (options.simulate && options.raw_channels != 0) {
    throw AppError::Usage("--raw-channels reads a capture and does not go with --simulate");
  }
  // Listing settings needs no capture, so --raw-channels may come without one; the rate is still
  // demanded below.
  if (options.raw_channels != 0 && options.capture.empty() && !options.list_settings) {
    throw AppError::Usage("--raw-channels needs a capture to read");
  }
  if (options.raw_channels != 0 && !sample_rate_given) {
    throw AppError::Usage(
        "--raw-channels needs --sample-rate: raw captures do not tell their rate");
  }
  if (options.capture.empty() && !options.simulate && !options.list_settings) {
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
  // Only the simulation gets a default rate here: a raw capture without one was refused above, and
  // a VCD can bring its own.
  if (options.simulate && !sample_rate_given) options.sample_rate_hz = kDefaultSimulationRate;
  return options;
}

// The ranges and defaults named in this text are not derived from Parse(), so a change there, such
// as the 1 to 64 of --raw-channels, must be repeated here.
std::string CommandLine::Help() {
  return R"(Usage: analyzer-host [OPTIONS] [CAPTURE]

Runs an analyzer module (by default Edgetally, which counts pulses) over a capture, as a
logic-analyzer host would, and writes its frames and its export.

Capture:
  CAPTURE                  a VCD file (value change dump); - reads it from standard input
  --raw-channels N         read CAPTURE as raw binary: ceil(N/8) little-endian bytes per
                           sample, bit i is channel Di (N from 1 to 64); needs --sample-rate
  --sample-rate HZ         the rate of a raw capture or of the simulation (default 10000000);
                           with a VCD, resample it to HZ
  --trigger SAMPLE         the capture's trigger sample, for export times (default 0)
  --simulate SAMPLES       no CAPTURE: analyse SAMPLES samples that the analyzer simulates
                           on the channels D0 to D7

Settings (a channel is named by its VCD reference, D0.. for raw and simulated captures, or
by its index from 0):
  --list-settings          print each setting with its kind, choices and value, then exit
  --set "TITLE=VALUE"      set a setting, e.g. --set "Count pulses on=clk"; repeatable
  --settings-in FILE       load a settings string saved before (applied before --set)
  --settings-out FILE      save the settings string once the settings are applied

Output:
  --frames FILE            write one line per frame: start, end and text, tab-separated
                           (- for standard output)
  --export FILE            write the analyzer's export (Edgetally: a CSV of time and count)
  --svg FILE               draw the capture with the analyzer's count bubbles as an SVG picture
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

Exit status: 0 success, 1 failure (bad capture, unwritable output, module trouble),
2 usage error or refused settings, 130 interrupted.
)";
}
