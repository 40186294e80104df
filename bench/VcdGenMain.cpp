// edgetally-vcdgen EDGES FILE: writes the benchmarks' clock and reset capture with EDGES rising
// clock edges as a value change dump.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ClockPattern.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: edgetally-vcdgen EDGES FILE\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long edges = std::strtoull(argv[1], &end, 10);
  if (*end != '\0' || edges == 0) {
    std::fprintf(stderr, "edgetally-vcdgen: EDGES must be a positive number\n");
    return 2;
  }
  try {
    const uint64_t bytes = ClockPattern(edges).WriteVcd(argv[2]);
    std::printf("%s: %llu clock edges, %llu bytes\n", argv[2], edges,
                static_cast<unsigned long long>(bytes));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "edgetally-vcdgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
