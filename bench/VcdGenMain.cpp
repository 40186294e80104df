// edgetally-vcdgen EDGES FILE [--raw]: writes the benchmarks' clock and reset capture with EDGES
// rising clock edges as a value change dump, or as raw binary (a byte a sample: bit 0 clk, bit 1
// rst). FILE may be /dev/stdout, for a pipe.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ClockPattern.h"

int main(int argc, char** argv) {
  const bool raw = argc == 4 && std::string(argv[3]) == "--raw";
  if (argc != 3 && !raw) {
    std::fprintf(stderr, "usage: edgetally-vcdgen EDGES FILE [--raw]\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long edges = std::strtoull(argv[1], &end, 10);
  if (*end != '\0' || edges == 0) {
    std::fprintf(stderr, "edgetally-vcdgen: EDGES must be a positive number\n");
    return 2;
  }
  try {
    const ClockPattern pattern(edges);
    const uint64_t bytes = raw ? pattern.WriteRaw(argv[2]) : pattern.WriteVcd(argv[2]);
    std::fprintf(stderr, "%s: %llu clock edges, %llu bytes\n", argv[2], edges,
                 static_cast<unsigned long long>(bytes));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "edgetally-vcdgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
