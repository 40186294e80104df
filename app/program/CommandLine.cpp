#include "CommandLine.h"

#include <algorithm>
#include <utility>

#include "AppError.h"
#include "RadixNames.h"
#include "RunOutputs.h"
#include "SvgExport.h"
#include "TextDuration.h"
#include "TextNumbers.h"

namespace {

uint64_t Number(const std::string& option, const std::string& text, uint64_t min, uint64_t max,
                const char* what) {
  uint64_t value = 0;
  if (!TextNumbers::ParseUnsigned(text, max, value) || value < min) {
    throw AppError::Usage(option + " takes " + what + " from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + text + "'");
  }
  return value;
}

// A positive whole number with an optional suffix k, m or g (either case), which multiplies it by
// the first, second or third of `factors`; false for anything else, or a product past 64 bits.
bool Scaled(const std::string& text, const uint64_t (&factors)[3], uint64_t& value) {
  std::string digits = text;
  uint64_t factor = 1;
  static const char kSuffixes[] = "kmg";
  for (int i = 0; i < 3 && !digits.empty(); ++i) {
    if ((digits.back() | 0x20) == kSuffixes[i]) {
      factor = factors[i];
      digits.pop_back();
      break;
    }
  }
  if (!TextNumbers::ParseUnsigned(digits, UINT64_MAX / factor, value) || value == 0) return false;
  value *= factor;
  return true;
}

// A count as sigrok writes one: 2000, 2k, 2m, 1g (thousands, millions, billions).
uint64_t Count(const std::string& option, const std::string& text) {
  uint64_t value = 0;
  if (!Scaled(text, {1000, 1000000, 1000000000}, value)) {
    throw AppError::Usage(option + " takes a number of samples such as 5000, 20k or 2m, not '" +
                          text + "'");
  }
  return value;
}

// An amount of memory: bytes, or KiB, MiB, GiB with k, m, g (either case).
uint64_t Bytes(const std::string& option, const std::string& text) {
  uint64_t value = 0;
  if (!Scaled(text, {uint64_t{1} << 10, uint64_t{1} << 20, uint64_t{1} << 30}, value)) {
    throw AppError::Usage(option + " takes a size such as 512M or 4G (k, M, G: KiB, MiB, GiB), " +
                          "not '" + text + "'");
  }
  return value;
}

// A device's capture time, which it counts in whole milliseconds: 500 (milliseconds) or a
// duration, 500ms, 2s, 1.5s, 1min, 2000us.
uint64_t Milliseconds(const std::string& option, const std::string& text) {
  TextDuration::Value value;
  const TextDuration::Fault fault = TextDuration::Parse(text, true, value);
  const std::string usage =
      option + " takes a duration such as 500ms, 2s or 1min, not '" + text + "'";
  if (fault == TextDuration::Fault::kNoNumber || fault == TextDuration::Fault::kUnknownUnit ||
      value.digits.empty())
    throw AppError::Usage(usage);
  uint32_t places = value.places + (fault == TextDuration::Fault::kNoUnit ? 3 : 0);
  std::string digits = value.digits;
  while (places > 0 && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    --places;
  }
  uint64_t number = 0;
  if (!TextNumbers::ParseUnsigned(digits, UINT64_MAX, number)) throw AppError::Usage(usage);
  // number x 10^-places s (or min), in ms: times 1000 (or 60000), exactly.
  __extension__ typedef unsigned __int128 Wide;
  Wide ms = Wide{number} * (value.minutes ? 60000u : 1000u);
  for (; places > 0; --places) {
    if (ms % 10 != 0) {
      throw AppError::Usage(option +
                            " takes whole milliseconds, which the device counts its time "
                            "in, not '" +
                            text + "'");
    }
    ms /= 10;
  }
  if (ms > UINT64_MAX) throw AppError::Usage(usage);
  return static_cast<uint64_t>(ms);
}

DisplayBase Radix(const std::string& text) {
  DisplayBase radix = DisplayBase::Decimal;
  if (!RadixNames::Parse(text, radix)) {
    throw AppError::Usage(std::string("--radix takes ") + RadixNames::kChoices + ", not '" + text +
                          "'");
  }
  return radix;
}

Options::Progress ProgressMode(const std::string& text) {
  if (text == "auto") return Options::Progress::kAuto;
  if (text == "always") return Options::Progress::kAlways;
  if (text == "never") return Options::Progress::kNever;
  throw AppError::Usage("--progress takes auto, always or never, not '" + text + "'");
}

struct OptionRow;

// What the options have said so far, while the command line is read.
struct Parsed {
  Options options;
  std::vector<std::string> captures;
  std::vector<const OptionRow*> given;  // in the order of the command line, repeats too
};

// What an option takes after its name.
enum class Takes {
  kNothing,   // a flag: --quiet
  kValue,     // --radix hex, --radix=hex
  kFileName,  // a value that may not be empty: --frames out.txt
  kOperand,   // not an option: the row of --help that explains CAPTURE
};

// The parts of --help, in order; kHidden options are left out of --help and the manual page.
enum class Section { kCapture, kSigrok, kSettings, kOutput, kHidden };

// Where the samples come from: a capture read as a VCD (or a session), or as raw samples, or a
// simulation, a capture read by libsigrok, a device. When two are given, the later in this order
// says why they do not go together.
enum class Source { kNone, kCapture, kRaw, kSimulation, kSigrokFormat, kDevice };

// An option that means nothing without another one.
struct Needs {
  const char* option = nullptr;   // the other: "--driver"; "CAPTURE" for a capture; null: none
  const char* message = nullptr;  // why, after the option's name, when the other is not given
};

// An option that does not go with another one.
struct Excludes {
  const char* option = nullptr;   // the other; null: none
  const char* message = nullptr;  // the whole message when both are given
};

// The source an option chooses, and why, after its name, it does not go with the others.
struct Chooses {
  Source source = Source::kNone;
  const char* apart_from_capture = nullptr;  // then "('CAPTURE')"; null: it reads the capture
  const char* apart_from_others = nullptr;   // null: the other source's row says why
};

// One option: its names, what it takes, what --help says of it and what it does, and how it
// goes with the others. The table below drives the parsing, the checks of options together and
// --help, as sigrok-cli's option table does.
struct OptionRow {
  Section section;
  const char* name;        // "--frames"; for the operand, its placeholder
  const char* short_name;  // "-q", or nullptr
  Takes takes;
  const char* value_name;  // how --help shows the value: "FILE"; nullptr when it takes none
  const char* help;        // the lines --help shows, '\n' between them
  // Applies the option; `name` is the option as given (for messages), `value` its value.
  void (*apply)(Parsed& parsed, const std::string& name, const std::string& value);
  bool analysis = false;  // asks for part of an analysis, which --show does not run
  Needs needs = {};
  Chooses chooses = {};
  Excludes excludes = {};
};

// The output options set their output's target, as the list of outputs keeps it.
void SetOutput(Parsed& parsed, const std::string& name, const std::string& value) {
  parsed.options.*RunOutputs::Find(name)->target = value;
}

const OptionRow kOptionRows[] = {
    // Capture.
    {Section::kCapture,
     "CAPTURE",
     nullptr,
     Takes::kOperand,
     nullptr,
     "the capture, known by its first bytes, not its name: a VCD file\n"
     "(value change dump), plain, gzip-compressed (.vcd.gz) or FST (read\n"
     "through GTKWave's fst2vcd), or a sigrok session (.sr); - reads it\n"
     "from standard input. Raw binary with --raw-channels, other formats\n"
     "with --input-format, a device with --driver instead",
     nullptr,
     false,
     {},
     {Source::kCapture}},
    {Section::kCapture, "--raw-channels", nullptr, Takes::kValue, "N",
     "read CAPTURE as raw binary: ceil(N/8) little-endian bytes per\n"
     "sample, bit i is channel Di (N from 1 to 64); needs --sample-rate",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.raw_channels =
           static_cast<uint32_t>(Number(name, value, 1, 64, "a channel count"));
     },
     false, Needs{"--sample-rate", "needs --sample-rate: raw captures do not tell their rate"},
     Chooses{Source::kRaw, nullptr, "reads a capture and does not go with --simulate"}},
    {Section::kCapture, "--sample-rate", nullptr, Takes::kValue, "HZ",
     "the rate of a raw capture or of the simulation (default 10000000);\n"
     "with a VCD, resample it to HZ (times go to the nearest sample)",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.sample_rate_hz =
           static_cast<uint32_t>(Number(name, value, 1, UINT32_MAX, "a rate in Hz"));
     }},
    {Section::kCapture, "--time-unit", nullptr, Takes::kValue, "DURATION",
     "read one time unit of a VCD as DURATION (10ns, 1us) in place of\n"
     "its $timescale: for dumps that write sample numbers as times",
     [](Parsed& p, const std::string&, const std::string& value) {
       std::string unit;
       const Timebase::DurationFault fault =
           Timebase::ParseDuration(value, p.options.time_unit, unit);
       if (fault != Timebase::DurationFault::kNone) {
         throw AppError::Usage("--time-unit takes a duration such as 10ns or 1us, not '" + value +
                               "': " + Timebase::Describe(fault, "'" + unit + "'"));
       }
       p.options.have_time_unit = true;
     }},
    {Section::kCapture, "--trigger", nullptr, Takes::kValue, "SAMPLE",
     "the capture's trigger sample, for export times (default 0)",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.trigger_sample = Number(name, value, 0, UINT64_MAX, "a sample");
     }},
    {Section::kCapture,
     "--simulate",
     nullptr,
     Takes::kValue,
     "SAMPLES",
     "no CAPTURE: analyse SAMPLES samples that the analyzer simulates\n"
     "on the channels D0 to D7",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.simulate = true;
       p.options.simulate_samples = Number(name, value, 1, UINT64_MAX - 1, "a number of samples");
     },
     false,
     {},
     Chooses{Source::kSimulation, "makes its own capture; do not give one"}},

    // Capture through libsigrok.
    {Section::kSigrok,
     "--driver",
     nullptr,
     Takes::kValue,
     "DRIVER",
     "capture from a device: a driver as sigrok-cli takes it (demo,\n"
     "fx2lafw, fx2lafw:conn=1.5); analysed while the samples come in",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.empty()) throw AppError::Usage("--driver needs a driver's name, such as demo");
       p.options.driver = value;
     },
     false,
     {},
     Chooses{Source::kDevice, "captures from a device; do not give a capture too",
             "captures from a device and goes with neither --simulate, --raw-channels nor "
             "--input-format"}},
    {Section::kSigrok, "--config", nullptr, Takes::kValue, "KEY=VALUE",
     "a device option (samplerate=1m, see --show); repeatable",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.find('=') == std::string::npos) {
         throw AppError::Usage("--config takes KEY=VALUE, not '" + value + "'");
       }
       p.options.configs.push_back(value);
     },
     false, Needs{"--driver", "sets up a device capture; give --driver"}},
    {Section::kSigrok, "--samples", nullptr, Takes::kValue, "N",
     "capture N samples (20k, 2m); with neither --samples nor --time the\n"
     "capture runs until Ctrl-C, which ends it and finishes the analysis",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.limit_samples = Count(name, value);
     },
     false, Needs{"--driver", "sets up a device capture; give --driver"}},
    {Section::kSigrok,
     "--time",
     nullptr,
     Takes::kValue,
     "DURATION",
     "capture for a time in whole milliseconds (500ms, 2s, 1min)",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.limit_msec = Milliseconds(name, value);
     },
     false,
     Needs{"--driver", "sets up a device capture; give --driver"},
     {},
     Excludes{"--samples", "give --samples or --time, not both (neither: a continuous capture)"}},
    {Section::kSigrok, "--channels", nullptr, Takes::kValue, "D0,D3",
     "the logic channels to capture (default: all of them)",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.empty()) throw AppError::Usage("--channels needs channel names");
       p.options.channels = value;
     },
     false, Needs{"--driver", "sets up a device capture; give --driver"}},
    {Section::kSigrok,
     "--triggers",
     nullptr,
     Takes::kValue,
     "D0=r,...",
     "the device's trigger: 0 1 r f e per channel; export times count from it",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.empty()) throw AppError::Usage("--triggers needs CHANNEL=MATCH");
       p.options.triggers = value;
     },
     false,
     Needs{"--driver", "sets up a device capture; give --driver"},
     {},
     Excludes{"--trigger", "--trigger and --triggers both set the trigger; give one"}},
    {Section::kSigrok, "--scan", nullptr, Takes::kNothing, nullptr,
     "list the devices found (with --driver: of that driver)",
     [](Parsed& p, const std::string&, const std::string&) { p.options.scan = true; }},
    {Section::kSigrok, "--input-format", nullptr, Takes::kValue, "NAME[:OPTION=VALUE...]",
     "read CAPTURE with one of libsigrok's input formats (csv, binary,\n"
     "chronovu-la8, logicport, trace32_ad, wav, vcd, ...)",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.empty()) throw AppError::Usage("--input-format needs a format's name");
       p.options.input_format = value;
     },
     false, Needs{"CAPTURE", "needs a capture to read"},
     Chooses{Source::kSigrokFormat, nullptr, "goes with neither --raw-channels nor --simulate"}},
    {Section::kSigrok, "--memory-limit", nullptr, Takes::kValue, "SIZE",
     "end a capture through libsigrok once it holds SIZE (512M, 4G) of\n"
     "samples and frames (default: 3/4 of the memory free at the start)",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.memory_limit = Bytes(name, value);
     }},

    // Settings.
    {Section::kSettings, "--show", nullptr, Takes::kNothing, nullptr,
     "list the channels, then exit: with CAPTURE one tab-separated line\n"
     "each (index, name, scope path, the shortest tail that selects it,\n"
     "transitions: one pass over the capture), then the sample rate;\n"
     "with --driver the device's channels and options",
     [](Parsed& p, const std::string&, const std::string&) { p.options.show = true; }},
    {Section::kSettings,
     "--list-settings",
     nullptr,
     Takes::kNothing,
     nullptr,
     "print each setting with its kind, choices and value, then exit",
     [](Parsed& p, const std::string&, const std::string&) { p.options.list_settings = true; },
     true,
     {},
     {},
     Excludes{"--view",
              "--list-settings prints the settings and exits; it does not go with --view"}},
    {Section::kSettings, "--set", nullptr, Takes::kValue, "\"TITLE=VALUE\"",
     "set a setting, e.g. --set \"Count pulses on=clk\"; repeatable",
     [](Parsed& p, const std::string&, const std::string& value) {
       if (value.find('=') == std::string::npos) {
         throw AppError::Usage("--set takes \"TITLE=VALUE\", not '" + value + "'");
       }
       p.options.sets.push_back(value);
     },
     true},
    {Section::kSettings, "--settings-in", nullptr, Takes::kFileName, "FILE",
     "load a settings string saved before (applied before --set)",
     [](Parsed& p, const std::string&, const std::string& value) { p.options.settings_in = value; },
     true},
    {Section::kSettings, "--settings-out", nullptr, Takes::kFileName, "FILE",
     "save the settings string once the settings are applied (- for\n"
     "standard output)",
     SetOutput, true},

    // Output.
    {Section::kOutput, "--frames", nullptr, Takes::kFileName, "FILE",
     "write one line per frame: start, end and text, tab-separated\n"
     "(- for standard output)",
     SetOutput, true},
    {Section::kOutput, "--export", nullptr, Takes::kFileName, "FILE",
     "write the analyzer's export (Edgetally: a CSV of time and count;\n"
     "- for standard output)",
     SetOutput, true},
    {Section::kOutput, "--svg", nullptr, Takes::kFileName, "FILE",
     "draw the capture with the analyzer's count bubbles as an SVG picture\n"
     "(- for standard output)",
     SetOutput, true},
    {Section::kOutput, "--window", nullptr, Takes::kValue, "START:END",
     "the part --svg draws, in samples (1000:5000) or in seconds from the\n"
     "trigger with a unit s, ms, us, ns, ps or fs (2ms:5ms); default: the\n"
     "first 50 frames",
     [](Parsed& p, const std::string&, const std::string& value) {
       p.options.window = value;
       SvgExport::CheckWindow(value);
     },
     false, Needs{"--svg", "picks the part of the capture --svg draws; give --svg too"}},
    {Section::kOutput, "--measure", nullptr, Takes::kValue, "START:END",
     "after the run, print one line on what lies in START:END (as --window):\n"
     "the samples, the time and its rate, each used channel's rising and\n"
     "falling edges, the frames that start there and the counts at both ends;\n"
     "on standard output, or standard error when an output is -",
     [](Parsed& p, const std::string&, const std::string& value) {
       p.options.measure = value;
       SvgExport::CheckWindow(value, "--measure");
     },
     true},
    {Section::kOutput, "--radix", nullptr, Takes::kValue, "dec|hex|bin|ascii|asciihex",
     "how numbers are shown in frames, export and picture (default dec)",
     [](Parsed& p, const std::string&, const std::string& value) {
       p.options.radix = Radix(value);
     }},
    {Section::kOutput, "--progress", nullptr, Takes::kValue, "auto|always|never",
     "a progress bar on standard error (auto: when it is a terminal)",
     [](Parsed& p, const std::string&, const std::string& value) {
       p.options.progress = ProgressMode(value);
     }},
    {Section::kOutput, "--quiet", "-q", Takes::kNothing, nullptr, "print nothing but errors",
     [](Parsed& p, const std::string&, const std::string&) { p.options.quiet = true; }},
    {Section::kOutput, "--view", nullptr, Takes::kNothing, nullptr,
     "serve the run to a browser: print a URL (http://127.0.0.1:PORT/#TOKEN)\n"
     "and show the traces, bubbles and frames there, live, until Ctrl-C",
     [](Parsed& p, const std::string&, const std::string&) { p.options.view = true; }, true},
    {Section::kOutput, "--view-port", nullptr, Takes::kValue, "PORT",
     "the port --view listens on (default: a free one)",
     [](Parsed& p, const std::string& name, const std::string& value) {
       p.options.view_port = static_cast<uint16_t>(Number(name, value, 1, 65535, "a port"));
     },
     false, Needs{"--view", "picks the port --view listens on; give --view too"}},
    {Section::kOutput, "--view-channels", nullptr, Takes::kValue, "NAME,...",
     "with --view, keep these channels (named as --set names them) for the\n"
     "page's channel chooser too; it has the first 256 and the analyzer's",
     [](Parsed& p, const std::string& name, const std::string& value) {
       size_t from = 0;
       while (from <= value.size()) {
         const size_t comma = std::min(value.find(',', from), value.size());
         if (comma == from)
           throw AppError::Usage(name + " takes channel names separated by commas");
         p.options.view_channels.push_back(value.substr(from, comma - from));
         from = comma + 1;
       }
     },
     false, Needs{"--view", "keeps channels for --view; give --view too"}},
    {Section::kOutput, "--module", nullptr, Takes::kFileName, "PATH",
     "load another analyzer module",
     [](Parsed& p, const std::string&, const std::string& value) { p.options.module = value; }},
    {Section::kOutput, "--help", "-h", Takes::kNothing, nullptr, "show this help",
     [](Parsed& p, const std::string&, const std::string&) { p.options.help = true; }},
    {Section::kOutput, "--version", nullptr, Takes::kNothing, nullptr, "show the version",
     [](Parsed& p, const std::string&, const std::string&) { p.options.version = true; }},
    // The build writes the installed manual page with it.
    {Section::kHidden, "--manual-page", nullptr, Takes::kNothing, nullptr,
     "print the manual page analyzer-host(1) as roff",
     [](Parsed& p, const std::string&, const std::string&) { p.options.manual_page = true; }},
};

// Each part of --help: its heading, then its options, then a note. The manual page names the
// part by its title.
struct SectionText {
  Section section;
  const char* heading;
  const char* title;
  const char* note;  // nullptr: none
};

const SectionText kSections[] = {
    {Section::kCapture, "Capture:", "Capture", nullptr},
    {Section::kSigrok,
     "Capture through libsigrok (from a device, or a file in one of sigrok's formats):",
     "Capture through libsigrok",
     "A sigrok session file (.sr, from PulseView or sigrok-cli -o) is read as it is."},
    {Section::kSettings,
     "Settings (a channel is named by its VCD reference, D0.. for raw and simulated captures, or\n"
     "by its index from 0):",
     "Settings", nullptr},
    {Section::kOutput, "Output:", "Output", nullptr},
};

const char kUsage[] = "analyzer-host [OPTIONS] [CAPTURE]";

const char kSummary[] =
    "Runs an analyzer module (by default Edgetally, which counts pulses) over a capture, as a\n"
    "logic-analyzer host would, and writes its frames and its export.";

const char kExampleLead[] =
    "count the rising edges of clk, cleared while rst is high, and write them as CSV:";
const char* const kExample[] = {
    "analyzer-host examples/clock_reset.vcd --set \"Count pulses on=clk\" --set \"Reset=rst\" \\",
    "    --set \"Reset on=High\" --export out/clock_reset.csv",
};

const char kOutputsNote[] =
    "--export, --svg and --settings-out are written whole or not at all: a run that fails or is\n"
    "stopped leaves a file as it was. No output may be the capture, the settings read, the module\n"
    "or another output.";

struct ExitStatus {
  const char* status;
  const char* meaning;
};
const ExitStatus kExitStatuses[] = {
    {"0", "success"},
    {"1", "failure (bad capture, unwritable output, module trouble, memory)"},
    {"2", "usage error or refused settings"},
    {"130", "interrupted"},
    {"141", "standard output's reader went away"},
};

// The sentence that lists the settings' titles, or says where to find them.
std::string SettingsSentence(const CommandLine::SettingTitles& settings) {
  if (settings.titles.empty()) {
    return "The settings' titles: see --list-settings" +
           (settings.unavailable.empty() ? std::string()
                                         : " (the module: " + settings.unavailable + ")") +
           ".";
  }
  std::string text = "The settings of " + settings.analyzer + ": ";
  for (size_t i = 0; i < settings.titles.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + settings.titles[i] + "\"";
  }
  return text + " (--list-settings shows their choices).";
}

// Breaks text into lines of at most `width` characters after `indent`, at blanks.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out;
  std::string line;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// A text as roff shows it literally: backslashes and minus signs escaped, and a line that would
// start with a control character kept as text.
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// Lines of --help's text as one paragraph of the manual page.
std::string Joined(const char* text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

// An option's names and value as --help shows them: "-q, --quiet", "--frames FILE".
std::string Names(const OptionRow& row) {
  std::string names;
  if (row.short_name != nullptr) names += std::string(row.short_name) + ", ";
  names += row.name;
  if (row.value_name != nullptr) names += std::string(" ") + row.value_name;
  return names;
}

// --help's column where the explanations start; names longer than it leave a line of their own.
constexpr size_t kHelpColumn = 27;

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptionRows) {
    if (row.takes == Takes::kOperand) continue;
    if (name == row.name || (row.short_name != nullptr && name == row.short_name)) return &row;
  }
  return nullptr;
}

bool Given(const Parsed& parsed, const std::string& name) {
  if (name == "CAPTURE") return !parsed.options.capture.empty();
  for (const OptionRow* row : parsed.given) {
    if (name == row->name) return true;
  }
  return false;
}

// The checks that look at several options together, once all of them are read: first what the
// rows say (what an option needs, which source it chooses), then the rules that are not of
// that kind.
void CheckTogether(Parsed& parsed) {
  Options& options = parsed.options;
  const std::vector<std::string>& captures = parsed.captures;
  if (captures.size() > 1) {
    throw AppError::Usage("more than one capture given ('" + captures[0] + "' and '" + captures[1] +
                          "')");
  }
  if (!captures.empty()) {
    if (captures[0].empty()) throw AppError::Usage("the capture's file name is empty");
    options.capture = captures[0];
  }
  const bool device = !options.driver.empty();
  if (options.scan && options.show) throw AppError::Usage("give --scan or --show, not both");
  if (options.scan) {
    if (!options.capture.empty() || options.simulate)
      throw AppError::Usage("--scan lists devices and reads no capture");
    return;
  }
  if (options.show) {
    if (options.simulate) {
      throw AppError::Usage(
          "--show lists the channels of a capture or a device and does not go with --simulate");
    }
    if (!device && options.capture.empty()) {
      throw AppError::Usage(
          "--show lists the channels of a capture or a device; give CAPTURE or --driver");
    }
    if (device && !options.capture.empty()) {
      throw AppError::Usage(
          "--show lists the channels of a capture or of a device; give one, "
          "not both ('" +
          options.capture + "')");
    }
    // Nothing is analysed, so nothing of an analysis can be asked for: the first one given is
    // named.
    for (const OptionRow* row : parsed.given) {
      if (row->analysis) {
        throw AppError::Usage(std::string("--show lists the channels and runs no analysis; it "
                                          "does not go with ") +
                              row->name);
      }
    }
    if (device) return;
  }
  // Sources that do not go together.
  std::vector<const OptionRow*> sources;
  for (const OptionRow& row : kOptionRows) {
    if (row.chooses.source != Source::kNone && Given(parsed, row.name)) sources.push_back(&row);
  }
  std::sort(sources.begin(), sources.end(), [](const OptionRow* a, const OptionRow* b) {
    return a->chooses.source > b->chooses.source;
  });
  for (const OptionRow* row : sources) {
    const Chooses& chooses = row->chooses;
    if (chooses.apart_from_capture != nullptr && !options.capture.empty()) {
      throw AppError::Usage(std::string(row->name) + " " + chooses.apart_from_capture + " ('" +
                            options.capture + "')");
    }
    if (chooses.apart_from_others == nullptr) continue;
    for (const OptionRow* other : sources) {
      if (other != row && other->chooses.source != Source::kCapture)
        throw AppError::Usage(std::string(row->name) + " " + chooses.apart_from_others);
    }
  }
  // Without a capture, raw channels still name the channels that --list-settings offers.
  if (options.raw_channels != 0 && options.capture.empty() && !options.list_settings) {
    throw AppError::Usage("--raw-channels needs a capture to read");
  }
  // What an option needs, for the first given on the command line that lacks it.
  for (const OptionRow* row : parsed.given) {
    if (row->needs.option != nullptr && !Given(parsed, row->needs.option))
      throw AppError::Usage(std::string(row->name) + " " + row->needs.message);
  }
  for (const OptionRow* row : parsed.given) {
    if (row->excludes.option != nullptr && Given(parsed, row->excludes.option))
      throw AppError::Usage(row->excludes.message);
  }
  if (options.have_time_unit && (options.raw_channels != 0 || options.simulate)) {
    throw AppError::Usage("--time-unit reads the times of a VCD capture and does not go with " +
                          std::string(options.simulate ? "--simulate" : "--raw-channels"));
  }
  if (sources.empty() && !options.list_settings) {
    throw AppError::Usage(
        "no capture given: name a VCD file, - for standard input, or use --simulate (see --help)");
  }
  if (options.simulate && !Given(parsed, "--sample-rate")) {
    options.sample_rate_hz = CommandLine::kDefaultSimulationRate;
  }
}

}  // namespace

Options CommandLine::Parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  bool options_done = false;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_done || argument == "-" || argument.empty() || argument[0] != '-') {
      parsed.captures.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }

    // --name=value or --name value.
    std::string name = argument;
    std::string value;
    bool has_inline_value = false;
    if (argument.rfind("--", 0) == 0) {
      const size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
        has_inline_value = true;
      }
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) throw AppError::Usage("unknown option '" + name + "' (see --help)");
    if (row->takes == Takes::kNothing) {
      if (has_inline_value) throw AppError::Usage(name + " takes no value");
    } else if (!has_inline_value) {
      if (i + 1 >= arguments.size()) throw AppError::Usage(name + " needs a value");
      value = arguments[++i];
    }
    if (row->takes == Takes::kFileName && value.empty()) {
      throw AppError::Usage(name + " needs a file name");
    }
    row->apply(parsed, name, value);
    parsed.given.push_back(row);
  }

  if (!parsed.options.help && !parsed.options.version && !parsed.options.manual_page)
    CheckTogether(parsed);
  return parsed.options;
}

std::string CommandLine::Help(const SettingTitles& settings) {
  std::string text = std::string("Usage: ") + kUsage + "\n\n" + kSummary + "\n";
  for (const SectionText& section : kSections) {
    text += std::string("\n") + section.heading + "\n";
    for (const OptionRow& row : kOptionRows) {
      if (row.section != section.section) continue;
      std::string names = "  " + Names(row);
      if (names.size() + 2 <= kHelpColumn) {
        names.resize(kHelpColumn, ' ');
      } else {
        names += "\n" + std::string(kHelpColumn, ' ');
      }
      text += names;
      for (const char* c = row.help; *c != '\0'; ++c) {
        text += *c;
        if (*c == '\n') text.append(kHelpColumn, ' ');
      }
      text += '\n';
    }
    if (section.note != nullptr) text += Wrapped(section.note, 2, 92);
    if (section.section == Section::kSettings) text += Wrapped(SettingsSentence(settings), 2, 92);
  }
  text += std::string("\nExample: ") + kExampleLead + "\n";
  for (const char* line : kExample)
    text += std::string("  ") + line + "\n";
  std::string statuses = "Exit status:";
  for (const ExitStatus& exit : kExitStatuses) {
    statuses += std::string(" ") + exit.status + " " + exit.meaning + ",";
  }
  statuses.back() = '.';
  return text + "\n" + kOutputsNote + "\n\n" + Wrapped(statuses, 0, 92);
}

std::string CommandLine::ManualPage(const SettingTitles& settings, const std::string& version) {
  std::string page =
      ".TH ANALYZER\\-HOST 1 \"\" \"analyzer\\-host " + Roff(version) + "\" \"User Commands\"\n";
  page +=
      ".SH NAME\nanalyzer\\-host \\- run a logic\\-analyzer analyzer module over captures and "
      "devices\n";
  page += ".SH SYNOPSIS\n.B analyzer\\-host\n[\\fIOPTIONS\\fR] [\\fICAPTURE\\fR]\n";
  page += ".SH DESCRIPTION\n" + Roff(Joined(kSummary)) + "\n";
  page += ".SH OPTIONS\n";
  for (const SectionText& section : kSections) {
    page += std::string(".SS ") + Roff(section.title) + "\n";
    for (const OptionRow& row : kOptionRows) {
      if (row.section != section.section) continue;
      page += ".TP\n\\fB" + Roff(Names(row)) + "\\fR\n" + Roff(Joined(row.help)) + "\n";
    }
    if (section.note != nullptr) page += ".PP\n" + Roff(Joined(section.note)) + "\n";
    if (section.section == Section::kSettings) {
      page += ".PP\n" + Roff(SettingsSentence(settings)) + "\n";
    }
  }
  std::string lead = kExampleLead;
  lead[0] = static_cast<char>(lead[0] - 'a' + 'A');
  page += ".SH EXAMPLE\n" + Roff(lead) + "\n.PP\n.nf\n.RS 4\n";
  for (const char* line : kExample)
    page += Roff(line) + "\n";
  page += ".RE\n.fi\n";
  page += ".SH OUTPUTS\n" + Roff(Joined(kOutputsNote)) + "\n";
  page += ".SH EXIT STATUS\n";
  for (const ExitStatus& exit : kExitStatuses) {
    page += std::string(".TP\n.B ") + exit.status + "\n" + Roff(exit.meaning) + "\n";
  }
  page += ".SH SEE ALSO\n.BR sigrok\\-cli (1),\n.BR gtkwave (1)\n";
  return page;
}
