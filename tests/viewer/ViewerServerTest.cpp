/*
 * Tests the viewer's HTTP interface end to end: a hand-made run is wrapped in a ViewerSource,
 * ViewerRequests answers from it, and a ViewerServer on the local machine is asked over real
 * connections. The fixture grows the run by 100 clock periods before the server starts, and the
 * numbers expected in the answers follow from that. Later tests change the run under the live
 * server, by hiding its results, by asking for one export from several threads, or by growing it
 * while clients read. One test calls ViewerRequests directly, with no server.
 */
#include "ViewerServer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "CountResults.h"
#include "ViewerRequests.h"
#include "host/ResultsAccess.h"

namespace {

using nlohmann::json;

const Channel kClock{1, 0};
const Channel kQ{1, 1};
const Channel kDebug{1, 2};

// A run the test makes by hand: a clock line and its frames, grown by Grow() as a reader and a
// worker would.
struct FakeRun {
  std::shared_ptr<host::CaptureData> capture = std::make_shared<host::CaptureData>();
  CountResults results;
  // Atomic because the source's callback reads it on the server's threads while a test switches
  // it.
  std::atomic<bool> has_results{true};
  // The number of samples so far and, below, of frames. Both are plain integers, so only the
  // thread that calls Grow() may touch them.
  uint64_t length = 1;
  uint64_t frames = 0;

  // Beside the clock, a channel the user may add (it falls at 3) and one the reader left out.
  FakeRun() {
    // The order of these calls gives the indexes 0, 1 and 2 that AppendTransition takes. Source()
    // lists its inputs in the same order, and the channel parameter of a request counts along that
    // list.
    capture->AddChannel(kClock, kBitLow, "clk");
    capture->AddChannel(kQ, kBitHigh, "q");
    capture->AddChannel(kDebug, kBitLow, "dbg");
    capture->AppendTransition(1, 3);
  }

  // `edges` more clock periods of 10 samples, each a rising edge and a frame.
  void Grow(int edges) {
    for (int i = 0; i < edges; ++i) {
      // From length 1 the first period rises at 5 and falls at 10, the next rises at 15 and falls
      // at 20. The line starts low, so the first of each pair is the rising edge.
      capture->AppendTransition(0, length + 4);
      capture->AppendTransition(0, length + 9);
      length += 10;
    }
    // Samples are published before the frames that lie on them, so a client never sees a frame
    // that ends past the published length.
    capture->Publish(length);
    // A frame runs from one rising edge to the next and is added once its end is published. After
    // 100 periods the length is 1001: frame 98 ends at 995 and is in, frame 99 would end at 1005
    // and waits, which leaves 99 frames.
    while (frames * 10 + 15 <= length) {
      results.Add(frames * 10 + 5, frames * 10 + 15, frames);
      ++frames;
    }
  }

  ViewerSource Source() {
    results.AddChannelBubblesWillAppearOn(kClock);
    ViewerSource source;
    source.capture = capture;
    // The callback holds this run's address, so the run must outlive whatever is built from the
    // source. It gives null while has_results is off.
    source.results = [this] { return has_results ? &results : nullptr; };
    source.state = [] { return host::RunState::Running; };
    // Reset names a channel that the capture does not have. The tests expect Clock to be the one
    // lane, so 0 is the only lane number accepted.
    source.channels = {{kClock, "Clock", true}, {Channel{1, 7}, "Reset", false}};
    source.analyzer_name = "Counter";
    source.title = "Counter · Clock: clk";
    source.capture_name = "test.vcd";
    source.export_name = "test.csv";
    source.sample_rate_hz = 1000;
    source.inputs = {{kClock, "clk", "", true},
                     {kQ, "q", "top.u_div.q", true},
                     {kDebug, "dbg", "top.dbg", false}};
    return source;
  }
};

class ViewerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.Grow(100);
    requests_ = std::make_shared<const ViewerRequests>(run_.Source());
    server_ = std::make_unique<ViewerServer>(requests_);
    // Port 0 asks the system for a free port, so test runs side by side do not collide. Get()
    // reads the real one from Port().
    server_->Start(0);
  }

  // Each call makes its own client, so no connection state passes from one request to the next. A
  // non-empty host replaces the Host header that the client would send by itself.
  httplib::Result Get(const std::string& path, bool token = true, const std::string& host = "") {
    httplib::Client client("127.0.0.1", server_->Port());
    httplib::Headers headers;
    if (token) headers.emplace(ViewerServer::kTokenHeader, server_->Token());
    if (!host.empty()) headers.emplace("Host", host);
    return client.Get(path, headers);
  }

  // Members are destroyed in reverse order: the server goes first, then the requests, and last the
  // run that their callbacks point into. Keep this order.
  FakeRun run_;
  std::shared_ptr<const ViewerRequests> requests_;
  std::unique_ptr<ViewerServer> server_;
};

TEST_F(ViewerServerTest, UrlAndToken) {
  EXPECT_NE(server_->Port(), 0);
  EXPECT_EQ(server_->Url(),
            "http://127.0.0.1:" + std::to_string(server_->Port()) + "/#" + server_->Token());
  EXPECT_EQ(server_->Token().size(), 32u);
  // A second server over the same requests, never started, must already have a token of its own.
  EXPECT_NE(ViewerServer(requests_).Token(), server_->Token());
}

TEST_F(ViewerServerTest, RefusesAndAnswers) {
  const std::string port = std::to_string(server_->Port());
  struct Case {
    const char* what;
    std::string path;
    bool token;
    std::string host;
    int status;
  };
  // The cases with a token in the query send no token header, so the query alone decides: it
  // admits an export but not other data. The page and its script need no token, but the host name
  // is still checked for them.
  const std::vector<Case> cases = {
      {"the page", "/", false, "", 200},
      {"its script", "/viewer.js", false, "", 200},
      {"a file that is not the page's", "/etc/passwd", false, "", 404},
      {"data", "/api/info", true, "", 200},
      {"data without the token", "/api/info", false, "", 403},
      {"a download with the token in the query", "/api/export?radix=dec&token=" + server_->Token(),
       false, "", 200},
      {"a download with a wrong token", "/api/export?radix=dec&token=" + std::string(32, '0'),
       false, "", 403},
      {"data with the token in the query", "/api/info?token=" + server_->Token(), false, "", 403},
      {"another host name", "/api/info", true, "localhost.attacker:" + port, 403},
      {"the page under another host name", "/", false, "attacker.example", 403},
      {"a parameter twice", "/api/at?radix=dec&sample=1&sample=2", true, "", 400},
      {"an unknown request", "/api/nothing", true, "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Result result = Get(c.path, c.token, c.host);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
  }
}

TEST_F(ViewerServerTest, BadParametersAreRefusedWithAReason) {
  // The range in a reason can depend on an earlier parameter: with start=10 a trace's end begins
  // at 11, while a measurement may end where it starts. Start stops one short of the 64-bit
  // maximum so that an end after it exists. A number too large for 64 bits is refused, not
  // wrapped.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/trace?start=0&end=10&columns=10", "missing parameter lane"},
      {"/api/trace?lane=1&start=0&end=10&columns=10",
       "parameter lane takes a whole number from 0 to 0"},
      {"/api/trace?lane=0&start=10&end=10&columns=10",
       "parameter end takes a whole number from 11 to 18446744073709551615"},
      {"/api/trace?lane=0&start=-1&end=10&columns=10",
       "parameter start takes a whole number from 0 to 18446744073709551614"},
      {"/api/trace?lane=0&start=0&end=10&columns=0",
       "parameter columns takes a whole number from 1 to 8192"},
      {"/api/trace?lane=0&start=0&end=99999999999999999999&columns=1",
       "parameter end takes a whole number from 1 to 18446744073709551615"},
      {"/api/rows?first=0&count=501&radix=dec",
       "parameter count takes a whole number from 0 to 500"},
      {"/api/rows?first=0&count=5&radix=octal",
       "parameter radix takes dec, hex, bin, ascii or asciihex"},
      {"/api/svg?start=5000&end=6000&width=600&radix=dec", "the view holds no published samples"},
      {"/api/edge?lane=0&sample=5&dir=up", "parameter dir takes next or previous"},
      {"/api/measure?start=5&end=4",
       "parameter end takes a whole number from 5 to 18446744073709551615"},
      {"/api/trace?channel=2&start=0&end=10&columns=10",
       "channel dbg is not kept: name it with --view-channels to see it"},
      {"/api/edge?channel=3&sample=5&dir=next",
       "parameter channel takes a whole number from 0 to 2"},
      {"/api/channels", "missing parameter match"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    const httplib::Result result = Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(result->body, reason);
  }
}

TEST_F(ViewerServerTest, Answers) {
  const json info = json::parse(Get("/api/info")->body);
  EXPECT_EQ(info["length"], 1001);
  EXPECT_EQ(info["frames"], 99);
  EXPECT_EQ(info["rate"], 1000);
  EXPECT_EQ(info["lanes"], json::parse(R"([{"label":"Clock","name":"clk","bubbles":true}])"));

  // A view past the published length is cut to it.
  const json trace = json::parse(Get("/api/trace?lane=0&start=0&end=50000&columns=1000")->body);
  EXPECT_EQ(trace["end"], 1001);
  // Two edges in each of 100 periods. They lie 5 samples apart and a column is about one sample
  // wide, so none are merged. A step reads start, end, transitions.
  EXPECT_EQ(trace["steps"].size(), 200u);
  EXPECT_EQ(trace["steps"][0], json::parse("[5,6,1]"));

  // Frame 9 covers 95 to 105 and frame 12 covers 125 to 135, so the view cuts the first to start
  // at 100 and the last to end at 130. Each span gives its first and last frame, its bounds and
  // its texts.
  const json frames =
      json::parse(Get("/api/frames?lane=0&start=100&end=130&columns=300&radix=hex")->body);
  EXPECT_EQ(frames["spans"], json::parse(R"([[9,9,100,105,["0x09"]],[10,10,105,115,["0x0A"]],
                                             [11,11,115,125,["0x0B"]],[12,12,125,130,["0x0C"]]])"));

  // Five rows are asked for from 97, but the last frame is 98, so two come back.
  const json rows = json::parse(Get("/api/rows?first=97&count=5&radix=dec")->body);
  EXPECT_EQ(rows["rows"], json::parse(R"([[97,975,985,["97"]],[98,985,995,["98"]]])"));

  EXPECT_EQ(json::parse(Get("/api/at?sample=990&radix=dec")->body)["index"], 98);
  EXPECT_EQ(json::parse(Get("/api/search?value=42&from=0&radix=dec")->body)["found"], 42);

  // Edges of the clock (at 5 + 5k) around a sample, and what lies between two markers.
  const std::pair<const char*, int64_t> edges[] = {
      {"sample=7&dir=next", 10},     {"sample=10&dir=next", 15},    {"sample=10&dir=previous", 5},
      {"sample=5&dir=previous", -1}, {"sample=0&dir=previous", -1}, {"sample=1000&dir=next", -1}};
  // The search is strict on both sides: from the edge at 10, next gives 15 and previous gives 5.
  // With no edge left that way, as after the last one at 1000, the answer is -1.
  for (const auto& [query, sample] : edges)
    EXPECT_EQ(json::parse(Get(std::string("/api/edge?lane=0&") + query)->body)["sample"], sample)
        << query;
  // The clock rises at 5 and at 15 and falls at 10. One rise is expected, so only one of the two
  // edges on the markers counts. Ten samples at 1000 Hz make 10 ms, or 100 Hz.
  const json measured = json::parse(Get("/api/measure?start=5&end=15")->body);
  EXPECT_EQ(measured["line"],
            "5:15: 10 samples, 10 ms, 100 Hz; clk 1 rising 1 falling; 1 frames; count 0 at 5, 1 "
            "at 15, difference +1");
  EXPECT_EQ(measured["edges"], json::parse(R"([{"name":"clk","rising":1,"falling":1}])"));
  EXPECT_EQ(measured["duration"], "10 ms");

  // The chooser's list, searched by name or dotted path in any case, and a lane it adds.
  EXPECT_EQ(json::parse(Get("/api/channels?match=U_DIV")->body),
            json::parse(R"({"total":3,"matches":1,
                            "channels":[{"index":1,"name":"q","path":"top.u_div.q","kept":true}]})"));
  EXPECT_EQ(json::parse(Get("/api/channels?match=")->body)["matches"], 3);
  const json added = json::parse(Get("/api/trace?channel=1&start=0&end=100&columns=100")->body);
  // Channel q starts high, so the level at sample 0 is 1 and its single step is the fall at 3.
  EXPECT_EQ(added["level"], 1);
  EXPECT_EQ(added["steps"], json::parse("[[3,4,1]]"));
  EXPECT_EQ(json::parse(Get("/api/edge?channel=1&sample=0&dir=next")->body)["sample"], 3);

  const httplib::Result exported = Get("/api/export?radix=dec");
  EXPECT_EQ(exported->get_header_value("Content-Disposition"), "attachment; filename=\"test.csv\"");
  // The tenth character is the start of the third line, 25,2. The count of line ends below shows
  // that all 99 frames were written.
  EXPECT_EQ(exported->body.substr(0, 10), "5,0\n15,1\n2");
  EXPECT_EQ(std::count(exported->body.begin(), exported->body.end(), '\n'), 99);

  const httplib::Result svg = Get("/api/svg?start=100&end=200&width=600&radix=dec");
  EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_NE(svg->body.find("samples 100 to 199 of 1001"), std::string::npos);
}

// A dump of thousands of signals: the list holds at most kMaxChannels of the matches, and says
// how many there are.
TEST(ViewerRequestsTest, ChannelListIsBounded) {
  FakeRun run;
  ViewerSource source = run.Source();
  // The new inputs take places 3 to 302, after the run's own three. Their paths alone contain
  // "bus.", so 300 of 303 match and the first match has index 3.
  for (int i = 0; i < 300; ++i)
    source.inputs.push_back({Channel{1, static_cast<uint32_t>(3 + i)}, "n" + std::to_string(i),
                             "top.bus.n" + std::to_string(i), false});
  const ViewerRequests requests(std::move(source));
  const json all = json::parse(requests.Answer("channels", {{"match", "bus."}}).body);
  EXPECT_EQ(all["total"], 303);
  EXPECT_EQ(all["matches"], 300);
  ASSERT_EQ(all["channels"].size(), ViewerRequests::kMaxChannels);
  EXPECT_EQ(all["channels"][0]["index"], 3);
  EXPECT_EQ(all["channels"][0]["kept"], false);
}

TEST_F(ViewerServerTest, BeforeTheWorkerMadeResults) {
  // The server is already running, so this stands for a client that connects early. Views answer
  // with nothing in them, while an export, which has no content to send, is refused with 409.
  run_.has_results = false;
  EXPECT_EQ(json::parse(Get("/api/info")->body)["frames"], 0);
  EXPECT_EQ(
      json::parse(Get("/api/frames?lane=0&start=0&end=100&columns=10&radix=dec")->body)["spans"],
      json::array());
  EXPECT_EQ(Get("/api/export?radix=dec")->status, 409);
}

// Downloads in parallel share one export; a range is not served (its length would be wrong for
// what is sent), the whole file is, with its own length.
TEST_F(ViewerServerTest, ParallelDownloadsShareOneExportAndRangesGetTheWholeFile) {
  // An empty entry sends no Range header. The eight clients go round these four, so each form is
  // sent twice, including one past the file's end and one with several parts.
  const std::vector<std::string> ranges = {"", "bytes=100000000-", "bytes=0-0,1-1,2-2", "bytes=5-"};
  struct Answer {
    bool answered = false;
    int status = 0;
    std::string length;
    std::string body;
  };
  std::vector<Answer> answers(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", server_->Port());
      httplib::Headers headers = {{ViewerServer::kTokenHeader, server_->Token()}};
      if (!ranges[i % ranges.size()].empty()) headers.emplace("Range", ranges[i % ranges.size()]);
      const httplib::Result result = client.Get("/api/export?radix=dec", headers);
      if (result) {
        // Each thread writes its own element and the vector is not resized, so no lock is needed.
        // The checks wait until the threads are joined.
        answers[i] = {true, result->status, result->get_header_value("Content-Length"),
                      result->body};
      }
    });
  }
  for (std::thread& client : clients)
    client.join();
  EXPECT_EQ(run_.results.exports_begun, 1);
  for (const Answer& answer : answers) {
    ASSERT_TRUE(answer.answered);
    // 200 and not 206, even for clients that asked for a range.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.length, std::to_string(answer.body.size()));
    EXPECT_EQ(answer.body, answers[0].body);
  }
  EXPECT_EQ(std::count(answers[0].body.begin(), answers[0].body.end(), '\n'), 99);
}

// Browsers ask from several connections at once while the capture grows and frames are
// committed: every answer is consistent (ThreadSanitizer checks the reads in CI).
TEST_F(ViewerServerTest, AnswersWhileTheRunGoesOn) {
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> answers{0};
  std::atomic<int> failures{0};
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      httplib::Client client("127.0.0.1", server_->Port());
      const httplib::Headers headers = {{ViewerServer::kTokenHeader, server_->Token()}};
      const char* paths[] = {"/api/info", "/api/trace?lane=0&start=0&end=100000000&columns=500",
                             "/api/frames?lane=0&start=0&end=100000000&columns=500&radix=dec",
                             "/api/rows?first=0&count=50&radix=dec"};
      while (!done) {
        const httplib::Result result = client.Get(paths[r], headers);
        // Failures are counted here and checked after the join, because a fatal assertion inside
        // the lambda would only leave the lambda, not the test.
        if (!result || result->status != 200) {
          ++failures;
          continue;
        }
        const json answer = json::parse(result->body);
        if (r == 1 && answer["steps"].size() > 500) ++failures;
        // At most 335 spans for 500 columns, however many frames there are: 1000 / 3 is 333 in
        // whole numbers, plus 2.
        if (r == 2 && answer["spans"].size() > 2 * 500 / 3 + 2) ++failures;
        ++answers;
      }
    });
  }
  // 15000 more periods, published 50 at a time, so that readers meet many different lengths.
  for (int i = 0; i < 300; ++i)
    run_.Grow(50);
  run_.capture->Finish(run_.length);
  // Growing may be over before the clients have read much, so the readers are kept going until 40
  // answers have passed through the checks.
  while (answers < 40)
    std::this_thread::yield();
  done = true;
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(failures, 0);
  // The source's state callback still says Running, so the flag expected here follows the
  // capture's Finish().
  EXPECT_EQ(json::parse(Get("/api/info")->body)["finished"], true);
}

}  // namespace
