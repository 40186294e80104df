/*
 * Drives a CheckingSink by hand, with no reader in between, and compares what it reports with
 * exact texts. Each table row holds a short script of sink calls, which one parameterized test
 * runs on a fresh sink before looking at the first breach. A separate test leaves the breaches
 * aside and compares digests of captures that differ in batching, in one sample or in length.
 */
#include "CheckingSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// The contract check every reader test and fuzz target relies on: a breach it misses lets a
// faulty reader pass all of them.

namespace {

using edgetally_test::CheckingSink;
using Transition = CaptureSink::Transition;

// Two channels, so 0 and 1 are the valid indices and 2 is the first one out of range.
void Begin(CheckingSink& sink) {
  CaptureSink::Header header;
  header.sample_rate_hz = 1000;
  header.channels = {{"clk", false}, {"rst", true}};
  sink.Begin(header);
}

void Send(CheckingSink& sink, std::vector<Transition> transitions) {
  sink.Transitions(transitions.data(), transitions.size());
}

// With `changes` 0 nothing in the report is set, which is how the EmptyReport row gets its breach.
CaptureSink::ChannelReport Lost(uint64_t changes) {
  CaptureSink::ChannelReport report;
  report.lost_changes = changes;
  return report;
}

struct BreachCase {
  const char* name;
  std::function<void(CheckingSink&)> calls;
  std::string breach;  // the first one expected
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const BreachCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckingSinkBreach : public ::testing::TestWithParam<BreachCase> {};

TEST_P(CheckingSinkBreach, IsNamedFirst) {
  CheckingSink sink;
  GetParam().calls(sink);
  // Fault() is empty for a sequence that keeps the contract, so the Clean row goes through the
  // same comparison.
  EXPECT_EQ(sink.Fault(), GetParam().breach);
}

std::vector<BreachCase> BreachCases() {
  return {
      {"Clean",
       [](CheckingSink& s) {
         Begin(s);
         Send(s, {{0, 5}, {1, 5}});
         // A published length of 6 covers samples 0 to 5, so the transition at 6 that follows is
         // still allowed. Both channels changing at sample 5 is fine too, since samples must rise
         // per channel only.
         s.Publish(6);
         Send(s, {{0, 6}});
         s.Report(1, Lost(2));
         s.End(7);
       },
       ""},
      {"TransitionBeforeBegin",
       [](CheckingSink& s) {
         Send(s, {{0, 5}});
       },
       "Transitions() outside Begin() and End()"},
      {"BeginTwice", [](CheckingSink& s) { Begin(s), Begin(s); }, "Begin() twice"},
      {"EmptyBatch", [](CheckingSink& s) { Begin(s), s.Transitions(nullptr, 0); },
       "an empty batch of transitions"},
      {"UnknownChannel",
       [](CheckingSink& s) {
         Begin(s), Send(s, {{2, 5}});
       },
       "a transition of channel 2 of 2"},
      {"SampleZero",
       [](CheckingSink& s) {
         Begin(s), Send(s, {{0, 0}});
       },
       "a transition at sample 0"},
      {"RepeatedSample",
       [](CheckingSink& s) {
         // Two batches, so the sink has to remember each channel's last sample from one call to
         // the next.
         Begin(s), Send(s, {{0, 5}}), Send(s, {{0, 5}});
       },
       "channel 0: transition at 5 after one at 5"},
      {"BelowPublished",
       [](CheckingSink& s) {
         Begin(s), s.Publish(10), Send(s, {{0, 9}});
       },
       "a transition at 9 below the published length 10"},
      {"PublishGoesBack", [](CheckingSink& s) { Begin(s), s.Publish(10), s.Publish(9); },
       "published length went back from 10 to 9"},
      {"TransitionAfterReport",
       [](CheckingSink& s) {
         Begin(s), s.Report(0, Lost(1)), Send(s, {{0, 5}});
       },
       "channel 0: transition at 5 after its Report()"},
      {"ReportTwice", [](CheckingSink& s) { Begin(s), s.Report(1, Lost(1)), s.Report(1, Lost(1)); },
       "channel 1: Report() twice"},
      {"EmptyReport", [](CheckingSink& s) { Begin(s), s.Report(0, Lost(0)); },
       "channel 0: a Report() with nothing to report"},
      {"EndNotPastTransition",
       [](CheckingSink& s) {
         // A transition at sample 10 needs a length of at least 11.
         Begin(s), Send(s, {{1, 10}}), s.End(10);
       },
       "end length 10 not past the transition at 10"},
      {"EndBelowPublished", [](CheckingSink& s) { Begin(s), s.Publish(10), s.End(9); },
       "end length 9 below the published length 10"},
      {"WarningAfterEnd", [](CheckingSink& s) { Begin(s), s.End(1), s.Warning(3, "late"); },
       "Warning() after End()"},
      {"EndTwice", [](CheckingSink& s) { Begin(s), s.End(1), s.End(1); }, "End() twice"},
  };
}

INSTANTIATE_TEST_SUITE_P(Contract, CheckingSinkBreach, ::testing::ValuesIn(BreachCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Expects no breaches as well, so that the digests compared below come from well-formed captures.
uint64_t DigestOf(const std::vector<std::vector<Transition>>& batches, uint64_t length) {
  CheckingSink sink;
  Begin(sink);
  for (const std::vector<Transition>& batch : batches)
    Send(sink, batch);
  sink.End(length);
  EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  return sink.Digest();
}

TEST(CheckingSink, DigestIgnoresBatchingButNotWhatWasSent) {
  const uint64_t whole = DigestOf({{{0, 5}, {1, 7}, {0, 9}}}, 10);
  // The same three transitions cut after the first one; the next two checks change only the last
  // sample (9 to 8) and only the length (10 to 11).
  EXPECT_EQ(DigestOf({{{0, 5}}, {{1, 7}, {0, 9}}}, 10), whole);
  EXPECT_NE(DigestOf({{{0, 5}, {1, 7}, {0, 8}}}, 10), whole);
  EXPECT_NE(DigestOf({{{0, 5}, {1, 7}, {0, 9}}}, 11), whole);
}

}  // namespace
