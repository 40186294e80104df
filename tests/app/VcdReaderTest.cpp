#include "VcdReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ApartReading.h"
#include "CaptureError.h"
#include "RecordingSink.h"
#include "VcdTimeStep.h"

namespace {

// Four header lines: the body starts on line 5.
const std::string kHead =
    "$timescale 1 us $end\n"
    "$var wire 1 ! clk $end\n"
    "$var wire 1 \" rst $end\n"
    "$enddefinitions $end\n";

std::string Repeated(const std::string& text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; ++i)
    repeated += text;
  return repeated;
}

struct VcdCase {
  const char* name;
  std::string input;
  uint32_t sample_rate_hz;  // 0: the timescale's
  std::string expected;     // RecordingSink::Text(), or "error <line>: <message>"
  std::vector<std::string> warnings;
  bool look_ahead =
      false;  // the reader may look at the timestamps ahead (VcdTimeStep), as for a file
};

// Reads `input` as a regular file is read on several threads, on this one: in chunks cut at the
// timestamp lines from every `apart` bytes on, each read apart and taken in order (ApartReading).
// Returns the sink's text, or "error <line>: <message>".
std::string ReadApart(VcdReader& reader, const RecordingSink& sink, const std::string& input,
                      size_t apart, edgetally_test::ApartReading* counts = nullptr) {
  edgetally_test::ApartReading reading;
  try {
    reading.Read(reader, input.data(), input.size(), apart, 16);
  } catch (const CaptureError& e) {
    return "error " + std::to_string(e.line()) + ": " + e.what();
  }
  if (counts != nullptr) *counts = reading;
  return sink.Text();
}

std::vector<VcdCase> Cases() {
  return {
      // What a capture becomes.
      {"clock_and_reset",
       kHead + "#0\n0!\n1\"\n#5\n1!\n#10\n0!\n#12\n0\"\n#20\n",
       0,
       "1000000 Hz; clk=0 rst=1; clk@5 clk@10 rst@12; length 21",
       {}},
      {"dumpvars_before_the_first_timestamp_give_the_start_levels",
       kHead + "$dumpvars\n1!\n0\"\n$end\n#3\n0!\n#4\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@3; length 5",
       {}},
      {"first_timestamp_after_zero",
       kHead + "1!\n#100\n0!\n#200\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@100; length 201",
       {}},
      {"repeated_levels_and_timestamps_are_no_edges",
       kHead + "#0\n0!\n#5\n1!\n#5\n1!\n#7\n1!\n#9\n0!\n",
       0,
       "1000000 Hz; clk=0 rst=0; clk@5 clk@9; length 10",
       {}},
      {"a_pulse_of_no_width_in_the_dump_reads_as_its_net_level",
       kHead + "#0\n0!\n0\"\n#5\n1!\n0!\n#8\n",
       0,
       "1000000 Hz; clk=0 rst=0; none; length 9",
       {"clk: 1 zero-width"}},
      {"no_timestamp_is_an_empty_capture",
       kHead + "1!\n",
       0,
       "1000000 Hz; clk=1 rst=0; none; length 0",
       {}},
      {"unterminated_last_line_crlf_bom_and_comments",
       "\xEF\xBB\xBF$date\r\n  today\r\n$end\r\n$version v1 $end\r\n$comment a b c $end\r\n"
       "$timescale 10 ns $end\r\n$attrbegin misc 07 x $end\r\n$var reg 1 ! clk $end\r\n"
       "$enddefinitions $end\r\n#0\r\n0!\r\n$comment in the body $end\r\n#5\r\n1!\r\n#7",
       0,
       "100000000 Hz; clk=0; clk@5; length 8",
       {}},

      // Timescales.
      {"timescale_glued_to_its_unit",
       "$timescale 1ns $end $var wire 1 ! c $end $enddefinitions $end #0 0! #1 1!",
       0,
       "1000000000 Hz; c=0; c@1; length 2",
       {}},
      {"timescale_across_lines",
       "$timescale\n 100\n ms\n$end $var wire 1 ! c $end $enddefinitions $end",
       0,
       "10 Hz; c=0; none; length 0",
       {}},
      {"timescale_of_one_second",
       "$timescale 1 s $end $var wire 1 ! c $end $enddefinitions $end",
       0,
       "1 Hz; c=0; none; length 0",
       {}},
      // Resampling rounds to the nearest sample: 1499 us is sample 1 at 1 kHz, 1500 us sample 2.
      // Changes that land on one sample merge, and all but the net one are counted as lost.
      {"resampling_rounds_to_the_nearest_sample_and_counts_what_merges",
       kHead + "#0\n0!\n#1499\n1!\n#1700\n0!\n#2000\n1!\n#2400\n0!\n#2600\n1!\n"
               "#3000\n0!\n",
       1000,
       "1000 Hz; clk=0 rst=0; clk@1 clk@2; length 4",
       {"clk: 4 lost"}},
      {"a_capture_written_at_1_ns_of_a_3_MHz_clock_keeps_every_pulse",
       "$timescale 1 ns $end $var wire 1 ! c $end $enddefinitions $end #0 0! #333 1! #667 0! "
       "#1000 1! #1333 0! #1667 1! #2000",
       3000000,
       "3000000 Hz; c=0; c@1 c@2 c@3 c@4 c@5; length 7",
       {}},
      {"resampling_to_a_finer_rate",
       "$timescale 1 ms $end $var wire 1 ! c $end $enddefinitions $end #0 0! #2 1! #3",
       1000000,
       "1000000 Hz; c=0; c@2000; length 3001",
       {}},
      {"resampling_rescues_a_fine_timescale",
       "$timescale 1 ps $end $var wire 1 ! c $end $enddefinitions $end #0 0! #2499999 1! #3000000",
       1000000,
       "1000000 Hz; c=0; c@2; length 4",
       {}},
      {"changes_at_one_timestamp_are_pulses_of_no_width_at_any_rate",
       kHead + "#0\n0!\n0\"\n#5\n1!\n0!\n#6\n1!\n0!\n1!\n#7\n",
       0,
       "1000000 Hz; clk=0 rst=0; clk@6; length 8",
       {"clk: 2 zero-width"}},
      // At 1 kHz, #1200 and #1400 are both sample 1: the pulse of no width at #1200 reads as
      // the level it ends with, and that change and the one at #1400 are lost.
      {"pulses_of_no_width_apart_from_changes_lost_on_one_sample",
       kHead + "#0\n0!\n0\"\n#1200\n1!\n0!\n1!\n#1400\n0!\n#3000\n",
       1000,
       "1000 Hz; clk=0 rst=0; none; length 4",
       {"clk: 2 lost 1 zero-width"}},

      // Sample 0 holds the levels of the dump's first timestamp (and of the values before it);
      // a change at a later time that lands there too cannot be shown, and is lost.
      {"changes_after_the_first_timestamp_on_sample_0_are_lost",
       "$timescale 1ps $end\n$var wire 1 ! c $end\n$enddefinitions $end\n#0\n0!\n#10\n1!\n"
       "#12\n0!\n#14\n1!\n#16\n0!\n#1000\n1!\n#2000\n0!\n#3000\n1!\n",
       0,
       "4000000000 Hz; c=0; c@4 c@8 c@12; length 13",
       {"c: 4 lost"}},
      {"a_net_change_on_sample_0_after_the_first_timestamp_is_lost_and_read_as_its_level",
       "$timescale 1ps $end $var wire 1 ! c $end $enddefinitions $end #0 0! #10 1! #1000 0! "
       "#1001",
       0,
       "4000000000 Hz; c=1; c@4; length 5",
       {"c: 1 lost"}},
      {"values_before_the_first_timestamp_and_at_it_on_sample_0_are_the_start",
       kHead + "$dumpvars\n1!\nx\"\n$end\n#0\n0!\n1\"\n0\"\n1\"\n#5\n1!\n#6\n",
       0,
       "1000000 Hz; clk=0 rst=1; clk@5; length 7",
       {"rst: 'x' on line 7"}},

      // Rates the reader chooses where the time unit gives none of a whole 32-bit number of Hz.
      {"no_timescale_reads_a_unit_as_1_ns",
       "$var wire 1 ! c $end\n$enddefinitions $end #0 0! #4 1! #6",
       0,
       "1000000000 Hz; c=0; c@4; length 7",
       {"2: no $timescale: one time unit is read as 1 ns (give the unit with --time-unit)"}},
      {"no_timescale_resampled",
       "$var wire 1 ! c $end $enddefinitions $end #0 0! #4000000 1! #6000000",
       500,
       "500 Hz; c=0; c@2; length 4",
       {"1: no $timescale: one time unit is read as 1 ns (give the unit with --time-unit)"}},
      {"a_multiplier_that_is_not_a_power_of_ten",
       "$timescale 244 ns $end $var wire 1 ! c $end $enddefinitions $end #0 0! #1 1! #3",
       0,
       "250000000 Hz; c=0; c@61; length 184",
       {}},
      {"a_timescale_coarser_than_a_second",
       "$timescale 10 s $end $var wire 1 ! c $end $enddefinitions $end #0 0! #1 1! #2",
       0,
       "1 Hz; c=0; c@10; length 21",
       {}},
      {"one_picosecond_without_looking_ahead_is_read_at_4_GHz",
       "$timescale 1 ps $end $var wire 1 ! c $end $enddefinitions $end #0 0! #500 1! #1000 0! "
       "#1100",
       0,
       "4000000000 Hz; c=0; c@2 c@4; length 5",
       {}},
      {"one_picosecond_looking_ahead_is_read_at_the_step_of_its_timestamps",
       "$timescale 1 ps $end $var wire 1 ! c $end $enddefinitions $end #0 0! #1000 1! #2000 0! "
       "#3000",
       0,
       "1000000000 Hz; c=0; c@1 c@2; length 4",
       {},
       true},
      {"a_timestamp_in_a_comment_does_not_change_the_step",
       "$timescale 1 ps $end $var wire 1 ! c $end $enddefinitions $end #0 0! #1000 1! "
       "$comment #7 $end #2000 0! #3000",
       0,
       "1000000000 Hz; c=0; c@1 c@2; length 4",
       {},
       true},
      {"timestamps_with_a_fraction_of_zero",
       kHead + "#0.0\n0!\n#5.00\n1!\n#6\n",
       0,
       "1000000 Hz; clk=0 rst=0; clk@5; length 7",
       {}},

      // Levels at sample 0: each signal reads as its first recorded value until it changes.
      {"a_dump_starting_late_has_no_edge_at_its_first_timestamp",
       kHead + "#7\n1!\n0\"\n#9\n0!\n#12\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@9; length 13",
       {}},
      {"a_signal_valued_before_the_first_timestamp_changes_at_it",
       kHead + "1!\n#7\n0!\n1\"\n#9\n",
       0,
       "1000000 Hz; clk=1 rst=1; clk@7; length 10",
       {}},
      // A signal first given after the first timestamp, when others already have values, reads
      // as that value from sample 0 on too: the level it ends its first time with.
      {"a_signal_first_given_late_reads_as_its_first_value_from_sample_0",
       kHead + "#0\n0!\n#5\n1\"\n#7\n1!\n#9\n0\"\n#10\n",
       0,
       "1000000 Hz; clk=0 rst=1; clk@7 rst@9; length 11",
       {}},
      {"a_late_first_value_with_a_pulse_of_no_width_takes_the_level_it_ends_with",
       kHead + "#0\n0!\n#5\n0\"\n1\"\n1!\n#9\n0\"\n#10\n",
       0,
       "1000000 Hz; clk=0 rst=1; clk@5 rst@9; length 11",
       {}},
      {"a_late_first_value_on_a_shared_sample_of_a_resampled_dump",
       kHead + "#0\n0!\n#1100\n1\"\n#1300\n1!\n0\"\n#2000\n",
       1000,
       "1000 Hz; clk=0 rst=1; clk@1 rst@1; length 3",
       {}},
      {"a_signal_never_given_reads_low",
       kHead + "#0\n1!\n#4\n0!\n#6\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@4; length 7",
       {}},

      // Names and declarations.
      {"references_keep_their_blanks_and_a_bit_select_joins",
       "$timescale 1 us $end $var wire 1 ! USB D- $end $var wire 1 # STEP (Y axis) $end "
       "$var wire 1 $ data [3] $end $enddefinitions $end #0",
       0,
       "1000000 Hz; USB D-=0 STEP (Y axis)=0 data[3]=0; none; length 1",
       {}},
      {"two_references_of_one_name_in_one_scope_get_distinct_names",
       "$timescale 1 us $end $scope module top $end $var wire 1 ! clk $end $var wire 1 # clk $end "
       "$var wire 1 $ clk $end $upscope $end $enddefinitions $end #0",
       0,
       "1000000 Hz; top.clk=0 top.clk#2=0 top.clk#3=0; none; length 1",
       {}},
      {"references_held_by_two_scopes_take_their_paths",
       "$timescale 1 us $end $scope module top $end $scope module a $end $var wire 1 ! clk $end "
       "$upscope $end $scope module b $end $var wire 1 # clk $end $upscope $end "
       "$var wire 1 $ rst $end $upscope $end $enddefinitions $end #0 0! 1# 0$ #2 1! #3",
       0,
       "1000000 Hz; top.a.clk=0 top.b.clk=1 rst=0; top.a.clk@2; length 4",
       {}},
      {"one_identifier_code_drives_every_var_declared_with_it",
       "$timescale 1 us $end $var wire 1 ! clk $end $var wire 1 ! copy $end $enddefinitions $end "
       "#0 0! #4 1! #5",
       0,
       "1000000 Hz; clk=0 copy=0; clk@4 copy@4; length 6",
       {}},
      {"bit_index_joins_the_reference",
       "$timescale 1 us $end $var wire 1 ! data [3] $end $var wire 1 # q[0] $end $enddefinitions "
       "$end",
       0,
       "1000000 Hz; data[3]=0 q[0]=0; none; length 0",
       {}},
      {"identifier_codes_longer_than_two_characters",
       "$timescale 1 us $end $var wire 1 abc clk $end $var wire 1 ~~ top $end $enddefinitions $end "
       "#0 1abc 0~~ #3 0abc 1~~ #4",
       0,
       "1000000 Hz; clk=1 top=0; clk@3 top@3; length 5",
       {}},
      {"vectors_reals_strings_events_and_empty_variables_are_skipped_with_one_warning",
       "$timescale 1 us $end\n$var wire 8 # bus [7:0] $end\n$var real 64 % temp $end\n"
       "$var event 1 & ev $end\n$var wire 1 ! clk $end\n$var wire 4 ( nib $end\n"
       "$var string 0 ) text $end\n$var record 0 * rec $end\n$enddefinitions $end\n"
       "#0 b1010 # r1.5 % 0! #5 b1111 # R2 % 1! 1& sabc ) #6\n",
       0,
       "1000000 Hz; clk=0; clk@5; length 7",
       {"2: skipping 6 variables that are not a 1-bit signal: 2 vectors (bus[7:0] and 1 more), "
        "1 real (temp), 1 string (text), 1 event (ev), 1 variable of size 0 (rec)"}},
      {"a_vector_value_on_a_one_bit_signal_takes_its_last_bit",
       kHead + "#0\nb0 !\n#2\nb1 !\n#3\nB10 !\n#4\n",
       0,
       "1000000 Hz; clk=0 rst=0; clk@2 clk@3; length 5",
       {}},

      // Unknown levels and dumping off.
      {"x_and_z_read_as_low_reported_once_per_channel",
       kHead + "#0\n1!\nx\"\n#5\nz\"\n1\"\n#6\nX!\n#7\nZ!\n",
       0,
       "1000000 Hz; clk=1 rst=0; rst@5 clk@6; length 8",
       {"clk: 'X' on line 12", "rst: 'x' on line 7"}},
      {"h_l_u_w_and_dash_values",
       kHead + "#0\nh!\n#1\nl!\n#2\nH!\n#3\nu!\n#4\nL!\nw!\n-!\n#5\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@1 clk@2 clk@3; length 6",
       {"clk: 'u' on line 12"}},
      {"every_keyword_in_its_place",
       // A stray $end and an $upscope past the top in the header; $dumpall values, an unknown
       // section and a stray $end in the body.
       "$end\n$timescale 1 us $end\n$upscope $end\n$scope module top $end\n"
       "$var wire 1 ! clk $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n"
       "#0\n0!\n#4\n$dumpall\n1!\n$end\n$attrbegin 1! $end\n$end\n#6\n0!\n#8\n",
       0,
       "1000000 Hz; clk=0; clk@4 clk@6; length 9",
       {}},
      {"dumpoff_leaves_the_levels_as_they_were",
       kHead + "#0\n1!\n#10\n$dumpoff\nx!\nx\"\n$end\n#20\n$dumpon\n1!\n0\"\n$end\n#30\n0!\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@30; length 31",
       {}},

      // Malformed input, each with the line it is found on.
      {"a_capture_cut_inside_its_last_timestamp",
       kHead + "#0\n1!\n#1230\n0!\n#12",
       0,
       "error 9: the capture ends inside a timestamp ('#12' after #1230)",
       {}},
      {"a_capture_cut_inside_its_last_value_change",
       kHead + "#0\n1!\n#12\n1\"\n0",
       0,
       "error 9: the capture ends inside a value change ('0')",
       {}},
      {"a_timestamp_with_a_fraction",
       kHead + "#0\n#2.5\n",
       0,
       "error 6: timestamp '#2.5' is not a whole number of time units",
       {}},
      {"timestamp_going_backwards",
       kHead + "#0\n1!\n#100\n0!\n#90\n",
       0,
       "error 9: timestamp goes backwards (#90 after #100)",
       {}},
      {"unknown_identifier_code",
       kHead + "#0\n1!\n1?\n",
       0,
       "error 7: unknown identifier code '?'",
       {}},
      {"unknown_identifier_code_of_a_vector",
       kHead + "#0\nb101 %%\n",
       0,
       "error 6: unknown identifier code '%%'",
       {}},
      {"a_header_ended_by_a_timestamp",
       "$timescale 1 us $end\n$var wire 1 ! clk $end\n#0\n1!\n#2\n0!\n#3\n",
       0,
       "1000000 Hz; clk=1; clk@2; length 4",
       {"3: no $enddefinitions before '#0'; reading on from there"}},
      {"a_header_ended_by_dumpvars",
       "$timescale 1 us $end\n$var wire 1 ! clk $end\n$dumpvars 1! $end\n#4\n",
       0,
       "1000000 Hz; clk=1; none; length 5",
       {"3: no $enddefinitions before '$dumpvars'; reading on from there"}},
      {"missing_enddefinitions_at_the_end",
       "$timescale 1 us $end\n$var wire 1 ! clk $end\n",
       0,
       "error 2: missing $enddefinitions",
       {}},
      // sigrok-cli writes the demo device's analog channels into its VCD as lines of their own.
      {"sigrok_cli_analog_lines_are_skipped_with_one_warning",
       kHead + "#0 1! 0\"\n#5 0!\nA1: 0.0 mV DC\nA1: 3.0902 V DC\nA3: -10.0000 V DC\n#10 1!\n"
               "A1: 5.8779 V DC\n#12\n",
       0,
       "1000000 Hz; clk=1 rst=0; clk@5 clk@10; length 13",
       {"7: skipped 4 lines of analog values as sigrok-cli writes them into a VCD (A1, A3): only "
        "logic channels are read; sigrok-cli --channels D0,... leaves them out"}},
      {"an_extended_vcd_is_named",
       "$timescale 1 ns $end\n$scope module top $end\n$var port [0:22] <0 clk $end\n",
       0,
       "error 3: this is an extended VCD ($var port, as $dumpports writes it), whose port values "
       "are not read: dump the signals with $dumpvars for a four-state VCD",
       {}},
      {"ghdl_own_format_is_named",
       std::string("GHDLwave\n\x10\0\x01\x01", 13),
       0,
       "error 1: this is GHDL's own waveform format (GHW), not a value change dump: have GHDL "
       "write a VCD or an FST (ghdl -r ... --vcd=FILE or --fst=FILE)",
       {}},
      {"empty_input", "", 0, "error 0: no value change dump header (empty input)", {}},
      {"not_a_value_change_dump",
       "hello world\n",
       0,
       "error 1: unexpected 'hello' in the header of the value change dump",
       {}},
      {"binary_bytes_in_the_body",
       kHead + "#0\n\x01\x02\xff\n",
       0,
       "error 6: unexpected '\\x01\\x02\\xff'",
       {}},
      {"timescale_of_zero",
       "$timescale 0 ns $end\n",
       0,
       "error 1: bad $timescale '0 ns': the number must be positive",
       {}},
      {"timescale_without_unit",
       "$timescale 10 $end\n",
       0,
       "error 1: bad $timescale '10': no unit (s, ms, us, ns, ps or fs)",
       {}},
      {"timescale_with_an_unknown_unit",
       "$timescale 1 ks $end\n",
       0,
       "error 1: bad $timescale '1 ks': unknown unit 'ks' (s, ms, us, ns, ps or fs)",
       {}},
      {"input_quoted_in_messages_is_escaped_and_cut",
       "$timescale 1 \x1b[2J\aus $end\n",
       0,
       "error 1: bad $timescale '1 \\x1b[2J\\x07us': unknown unit '\\x1b[2j\\x07us' (s, ms, "
       "us, ns, ps or fs)",
       {}},
      {"names_in_warnings_are_escaped",
       "$timescale 1 us $end\n$var real 1 ! \x1b]0;x $end\n$enddefinitions $end\n",
       0,
       "1000000 Hz;; none; length 0",
       {"2: skipping 1 variable that is not a 1-bit signal: 1 real (\\x1b]0;x)"}},
      {"names_of_unprintable_bytes_are_cut_to_the_length_of_a_plain_name",
       // Escaped, each byte takes four characters: the cut comes after the escaping.
       "$timescale 1 us $end\n$var wire 8 # " + std::string(300, '\xff') + " $end\n$var real 1 $ " +
           std::string(300, '\x01') + " $end\n$enddefinitions $end\n",
       0,
       "1000000 Hz;; none; length 0",
       {"2: skipping 2 variables that are not a 1-bit signal: 1 vector (" + Repeated("\\xff", 20) +
        "...), 1 real (" + Repeated("\\x01", 20) + "...)"}},
      {"a_reference_longer_than_4096_characters",
       "$timescale 1 us $end\n$var wire 1 ! " + std::string(4097, 'r') + " $end\n",
       0,
       "error 2: the reference " + std::string(80, 'r') + "... is longer than 4096 characters",
       {}},
      {"a_scope_path_longer_than_4096_characters",
       "$timescale 1 us $end\n$scope module " + std::string(3000, 'a') + " $end\n$scope module " +
           std::string(1200, 'b') + " $end\n",
       0,
       "error 3: the scope path of " + std::string(80, 'b') + "... is longer than 4096 characters",
       {}},
      {"var_with_a_bad_size",
       "$timescale 1 us $end\n$var wire 1x ! c $end\n",
       0,
       "error 2: bad size '1x' in $var",
       {}},
      {"var_too_short",
       "$timescale 1 us $end\n$var wire 1 ! $end\n",
       0,
       "error 2: $var needs a type, a size, an identifier code and a reference",
       {}},
      {"var_without_end",
       "$var wire 1 ! c\n#0 #1 #2 #3 #4 #5 #6 #7 #8 #9 #10 #11 #12 #13\n",
       0,
       "error 1: $var has no $end",
       {}},
      {"one_code_declared_with_two_sizes",
       "$timescale 1 us $end\n$var wire 1 ! c $end\n$var wire 4 ! d $end\n",
       0,
       "error 3: identifier code '!' is declared with different sizes",
       {}},
      {"var_after_enddefinitions",
       kHead + "$var wire 1 # late $end\n",
       0,
       "error 5: $var after $enddefinitions",
       {}},
      {"bad_timestamp", kHead + "#0\n#1x\n", 0, "error 6: bad timestamp '#1x'", {}},
      {"negative_timestamp", kHead + "#-5\n", 0, "error 5: bad timestamp '#-5'", {}},
      {"timestamp_past_64_bits",
       kHead + "#99999999999999999999\n",
       0,
       "error 5: timestamp #99999999999999999999 is too large",
       {}},
      {"resampled_timestamp_past_64_bits",
       "$timescale 1 s $end $var wire 1 ! c $end $enddefinitions $end\n#18446744073709551\n",
       4000000000u,
       "error 2: timestamp #18446744073709551 is too large",
       {}},
      {"scalar_value_without_code",
       kHead + "#0\n1\n",
       0,
       "error 6: value '1' has no identifier code",
       {}},
      {"vector_value_at_the_end_without_code",
       kHead + "#0\nb1",
       0,
       "error 6: the last value has no identifier code",
       {}},
      {"bad_vector_bit_for_a_one_bit_signal",
       kHead + "#0\nb2 !\n",
       0,
       "error 6: bad value 'b2'",
       {}},
      {"real_value_for_a_one_bit_signal",
       kHead + "#0\nr1.5 !\n",
       0,
       "error 6: a real or string value for the 1-bit signal clk",
       {}},
  };
}

void PrintTo(const VcdCase& c, std::ostream* os) {
  *os << c.name;
}

class VcdReaderTable : public ::testing::TestWithParam<VcdCase> {};

// Every case is read whole and in chunks of 1, 3 and 7 bytes: words, lines and the byte order
// mark split anywhere must read the same.
TEST_P(VcdReaderTable, ReadsTheSameInAnyChunking) {
  const VcdCase& c = GetParam();
  VcdReader::Options options{c.sample_rate_hz};
  if (c.look_ahead) {
    options.time_step = [&c](uint64_t body) {
      return VcdTimeStep::Scan(c.input.data() + body, c.input.size() - body);
    };
  }
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}, size_t{7}}) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    RecordingSink sink;
    VcdReader reader(sink, options);
    EXPECT_EQ(ReadInChunks(reader, sink, c.input, chunk), c.expected);
    EXPECT_EQ(sink.Warnings(), c.warnings);
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
  // As a regular file is read, in chunks apart: at every timestamp line, and a few lines long.
  for (size_t apart : {size_t{1}, size_t{9}}) {
    SCOPED_TRACE("read apart from every " + std::to_string(apart) + " bytes");
    RecordingSink sink;
    VcdReader reader(sink, options);
    EXPECT_EQ(ReadApart(reader, sink, c.input, apart), c.expected);
    EXPECT_EQ(sink.Warnings(), c.warnings);
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Vcd, VcdReaderTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Transitions are handed on while the dump streams in: each chunk publishes what it settled, and
// the sample still open (more changes may land on it) stays unpublished.
TEST(VcdReaderStreaming, PublishesEachChunkUpToTheOpenSample) {
  RecordingSink sink;
  VcdReader reader(sink, VcdReader::Options{});
  const std::string head = kHead + "#0\n0!\n1\"\n";
  reader.Feed(head.data(), head.size());
  EXPECT_EQ(sink.PublishCount(), 0u) << "the levels at sample 0 may still change";
  const std::string more = "#5\n1!\n#9\n";
  reader.Feed(more.data(), more.size());
  EXPECT_EQ(sink.PublishCount(), 1u);
  reader.Finish();
  EXPECT_EQ(sink.Text(), "1000000 Hz; clk=0 rst=1; clk@5; length 10");
  EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
}

// A channel without a value yet may still take one as its level at sample 0: nothing is published
// until it has, or until the run says it does not use it.
TEST(VcdReaderStreaming, AChannelWithoutAValueHoldsBackWhatIsPublished) {
  const std::string head = kHead + "#0\n0!\n#5\n1!\n#9\n";
  {
    RecordingSink sink;
    VcdReader reader(sink, VcdReader::Options{});
    reader.Feed(head.data(), head.size());
    EXPECT_EQ(sink.PublishCount(), 0u);
    const std::string more = "1\"\n#12\n0!\n#14\n";
    reader.Feed(more.data(), more.size());
    EXPECT_EQ(sink.PublishCount(), 1u);
    reader.Finish();
    EXPECT_EQ(sink.Text(), "1000000 Hz; clk=0 rst=1; clk@5 clk@12; length 15");
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
  {
    RecordingSink sink;
    VcdReader reader(sink, VcdReader::Options{});
    reader.Feed(head.data(), head.size());
    EXPECT_EQ(sink.PublishCount(), 0u);
    reader.UseOnly({true, false});
    EXPECT_EQ(sink.PublishCount(), 1u) << "rst is not used: its level is wanted by no one";
    const std::string more = "#12\n0!\n#14\n";
    reader.Feed(more.data(), more.size());
    const std::string rest = "1\"\n#20\n";
    reader.Feed(rest.data(), rest.size());
    reader.Finish();
    EXPECT_EQ(sink.Text(), "1000000 Hz; clk=0 rst=0; clk@5 clk@12; length 21");
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
}

// Told which channels a run uses, the reader leaves out the others' transitions from the next
// sample on, and still counts their lost changes exactly as it counts those it delivers.
TEST(VcdReaderStreaming, ChannelsLeftOutStillCountTheirLostChanges) {
  // At 100 kHz a sample is 10 time units: #10 and #12 are sample 1, #20 and #22 sample 2.
  const std::string head = kHead + "#0\n0!\n0\"\n#10\n1\"\n";
  const std::string rest =
      "#12\n0\"\n1!\n#20\n1\"\n0\"\n#22\n1\"\n0!\n#30\n0\"\n#31\n1\"\n#32\n0\"\n"
      "#40\n1\"\n0\"\n1\"\n1!\n#50\n";
  const uint32_t rate = 100000;
  for (size_t chunk : {size_t{1}, size_t{4}, rest.size()}) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    RecordingSink sink;
    VcdReader reader(sink, VcdReader::Options{rate});
    reader.Feed(head.data(), head.size());
    reader.UseOnly({true, false});
    for (size_t at = 0; at < rest.size(); at += chunk)
      reader.Feed(rest.data() + at, std::min(chunk, rest.size() - at));
    reader.Finish();
    // rst's two changes on sample 1 are lost, its pulse of no width at #20 reads away and its
    // one change left stays, three changes on 3 lose two, and #40 holds one more pulse of no
    // width: none of it delivered; clk's changes all are.
    EXPECT_EQ(sink.Text(), "100000 Hz; clk=0 rst=0; clk@1 clk@2 clk@4; length 6");
    EXPECT_EQ(sink.Warnings(), std::vector<std::string>{"rst: 4 lost 2 zero-width"});
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
  RecordingSink sink;
  VcdReader reader(sink, VcdReader::Options{rate});
  const std::string whole = head + rest;
  reader.Feed(whole.data(), whole.size());
  reader.Finish();
  EXPECT_EQ(sink.Text(), "100000 Hz; clk=0 rst=0; clk@1 clk@2 rst@2 rst@3 clk@4 rst@4; length 6");
  EXPECT_EQ(sink.Warnings(), std::vector<std::string>{"rst: 4 lost 2 zero-width"});
}

// `good` with 1 to 4 random edits of up to 12 bytes: a byte of `alphabet` put in place of one, a
// span erased, a span copied from elsewhere put in, and with `kinds` of 4 a byte of `alphabet`
// put in.
std::string Damaged(const std::string& good, const std::string& alphabet, std::mt19937& random,
                    size_t kinds) {
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::string input = good;
  const size_t edits = 1 + pick(4);
  for (size_t e = 0; e < edits && !input.empty(); ++e) {
    const size_t at = pick(input.size());
    const size_t span = std::min(input.size() - at, 1 + pick(12));
    switch (pick(kinds)) {
      case 0:
        input[at] = alphabet[pick(alphabet.size())];
        break;
      case 1:
        input.erase(at, span);
        break;
      case 2:
        input.insert(at, input.substr(pick(input.size()), span));
        break;
      default:
        input.insert(at, 1, alphabet[pick(alphabet.size())]);
        break;
    }
  }
  return input;
}

// A long dump of what captures hold, so that chunks read apart meet every kind of boundary: a
// clock, a reset that now and then repeats its level (the guess of a chunk that begins there
// fails), a skipped vector, unknown values, pulses of no width, comments that hold timestamp
// lines, $dumpoff blocks, sigrok-cli's analog lines and, at a rate below the dump's, samples
// that several timestamps share.
std::string LongDump(size_t steps) {
  std::string dump =
      "$timescale 1 ns $end\n$var wire 1 ! clk $end\n$var wire 1 \" rst $end\n"
      "$var wire 8 # bus $end\n$var wire 1 $ d $end\n$enddefinitions $end\n#0\n0!\n0\"\nb0 #\nx$\n";
  uint64_t time = 0;
  bool clk = false;
  for (size_t i = 1; i <= steps; ++i) {
    time += 1 + i % 3;
    clk = !clk;
    dump += "#" + std::to_string(time) + "\n" + (clk ? "1!\n" : "0!\n");
    if (i % 17 == 0 || i % 19 == 0) dump += "1\"\n";
    if (i % 17 == 5) dump += "0\"\n";
    if (i % 11 == 0) dump += "b" + std::to_string(i % 2) + "01 #\n";
    if (i % 23 == 0) dump += i % 2 == 0 ? "1$\n" : "z$\n";
    if (i % 31 == 0) dump += clk ? "0!\n1!\n" : "1!\n0!\n";
    if (i % 97 == 0) dump += "$comment\n#" + std::to_string(time) + "\n$end\n";
    if (i % 211 == 0) dump += "$dumpoff\nx!\nx\"\n$end\n";
    if (i % 211 == 9) dump += std::string("$dumpon\n") + (clk ? "1!" : "0!") + "\n$end\n";
    if (i % 53 == 0) dump += "A0: 1.5000 V DC\n";
  }
  return dump + "#" + std::to_string(time + 5) + "\n";
}

// Chunks read apart give what the dump read as a whole gives, in chunks of any length and at a
// rate that puts several timestamps on one sample, with the channels in use told before the
// first chunk or after chunks were read apart for the channels before; and most chunks are taken
// as read.
TEST(VcdReaderApart, ChunksGiveWhatTheWholeDumpGives) {
  const std::string dump = LongDump(3000);
  for (uint32_t rate : {0u, 250000000u}) {
    for (size_t apart : {size_t{1}, size_t{40}, size_t{1000}}) {
      for (uint64_t use_at : {UINT64_MAX, uint64_t{0}, uint64_t{2}}) {
        SCOPED_TRACE("rate " + std::to_string(rate) + ", chunks from every " +
                     std::to_string(apart) + " bytes, use told before chunk " +
                     std::to_string(use_at));
        edgetally_test::ApartReading counts;
        counts.use_at = use_at;
        if (use_at != UINT64_MAX) counts.use = {true, false, true};
        RecordingSink apart_sink;
        VcdReader apart_reader(apart_sink, VcdReader::Options{rate});
        const std::string got = [&] {
          try {
            counts.Read(apart_reader, dump.data(), dump.size(), apart, 16);
          } catch (const CaptureError& e) {
            return "error " + std::to_string(e.line()) + ": " + e.what();
          }
          return apart_sink.Text();
        }();
        // The same dump fed as a pipe's would be, told the channels at the same place.
        RecordingSink sink;
        VcdReader reader(sink, VcdReader::Options{rate});
        const size_t told = use_at == UINT64_MAX ? dump.size() : counts.use_offset;
        reader.Feed(dump.data(), told);
        if (use_at != UINT64_MAX) reader.UseOnly(counts.use);
        reader.Feed(dump.data() + told, dump.size() - told);
        reader.Finish();
        EXPECT_EQ(got, sink.Text());
        EXPECT_EQ(apart_sink.Warnings(), sink.Warnings());
        EXPECT_EQ(apart_sink.Breaches(), std::vector<std::string>{});
        // Chunks begin where a sample does: at 250 MHz on one timestamp line of two.
        EXPECT_GT(counts.chunks, apart == 1 ? 1000u : 10u);
        // A chunk where the reset first repeats its level is fed.
        EXPECT_GT(counts.taken, counts.chunks / 2);
      }
    }
  }
}

// Random damage to the long dump, read apart and as a whole: the same capture, warnings and
// first error, whatever the damage does to the chunks' guesses.
TEST(VcdReaderApart, DamagedDumpsReadAlike) {
  const std::string good = LongDump(400);
  const std::string alphabet = "#$ \n01xzbBrs!\"$#[]:9\tA";
  std::mt19937 random(20261219);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 1500; ++round) {
    const std::string input = Damaged(good, alphabet, random, 3);
    const uint32_t rate = pick(2) == 0 ? 0u : 250000000u;
    RecordingSink whole_sink;
    VcdReader whole(whole_sink, VcdReader::Options{rate});
    const std::string expected = ReadInChunks(whole, whole_sink, input, 0);
    RecordingSink sink;
    VcdReader reader(sink, VcdReader::Options{rate});
    const size_t apart = 1 + pick(200);
    ASSERT_EQ(ReadApart(reader, sink, input, apart), expected)
        << "round " << round << ", chunks from every " << apart << " bytes:\n"
        << input;
    ASSERT_EQ(sink.Warnings(), whole_sink.Warnings()) << "round " << round;
    ASSERT_EQ(sink.Breaches(), std::vector<std::string>{}) << "round " << round;
  }
}

TEST(VcdReaderStreaming, RefusesAWordLongerThanItCarries) {
  RecordingSink sink;
  VcdReader reader(sink, VcdReader::Options{});
  const std::string chunk(1 << 16, 'a');
  std::string result;
  for (int i = 0; i < 40 && result.empty(); ++i) {
    try {
      reader.Feed(chunk.data(), chunk.size());
    } catch (const std::exception& e) {
      result = e.what();
    }
  }
  EXPECT_EQ(result, "a word longer than 1 MiB; this is not a value change dump");
}

// Random damage to a dump that uses most of the format: whatever comes of it is either a capture
// read by the sink's rules or a CaptureError, never a crash, a hang or another exception.
TEST(VcdReaderRobustness, DamagedDumpsFailCleanly) {
  const std::string good =
      "\xEF\xBB\xBF$date today $end\n$timescale 10 ns $end\n$scope module top $end\n"
      "$var wire 1 ! clk $end\n$var wire 1 \" rst $end\n$var wire 8 # bus [7:0] $end\n"
      "$var real 64 $ t $end\n$scope module sub $end\n$var wire 1 ab clk $end\n$upscope $end\n"
      "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\nx\"\nb0 #\nr0 $\n1ab\n$end\n"
      "#5\n1!\nb1010 #\n#7\n0\"\nr1.5 $\n#9\n$dumpoff\nx!\n$end\n#12\n$dumpon\n0!\n$end\n"
      "$comment note $end\n#20\n1!\n0ab\n#25\n";
  const std::string alphabet = "#$ \n01xzbBrs!\"ab[]:9\t\r\xff";
  std::mt19937 random(20240611);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 4000; ++round) {
    const std::string input = Damaged(good, alphabet, random, 4);
    RecordingSink sink;
    VcdReader reader(sink, VcdReader::Options{pick(2) == 0 ? 0u : 1000u});
    const std::string result = ReadInChunks(reader, sink, input, 1 + pick(17));
    ASSERT_EQ(sink.Breaches(), std::vector<std::string>{}) << input << "\n" << result;
  }
}

}  // namespace
