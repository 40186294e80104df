#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AppError.h"
#include "CommandLine.h"
#include "HostApp.h"

#ifndef ANALYZER_HOST_VERSION
#define ANALYZER_HOST_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Options options;
  try {
    options = CommandLine::Parse(arguments);
  } catch (const AppError& error) {
    std::fprintf(stderr, "analyzer-host: %s\n", error.what());
    return error.status();
  }
  if (options.help) {
    std::fputs(CommandLine::Help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  if (options.version) {
    std::puts("analyzer-host " ANALYZER_HOST_VERSION);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  HostApp app(std::move(options));
  return app.Run();
}
