#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a capture through libsigrok is to be: the program fills it from its options.
struct SigrokRequest {
  // The session file, or the input module's file ("-": standard input).
  std::string capture;
  // The rate when the capture tells none; 0: none.
  uint32_t fallback_rate_hz = 0;

  // A device: "demo", "fx2lafw:conn=1.5".
  std::string driver;
  std::vector<std::string> configs;  // "KEY=VALUE", in order
  uint64_t limit_samples = 0;        // 0: not given
  uint64_t limit_msec = 0;           // 0: not given
  std::string channels;              // "D0,D3"; empty: every logic channel
  std::string triggers;              // "D0=r"; empty: none
  bool scan = false;                 // List(): the devices found, else the one device's details

  // An input module and its options: "csv:samplerate=1m".
  std::string input_format;
};
