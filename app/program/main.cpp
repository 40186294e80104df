/*
 * Parses the arguments, answers help, manual page and version requests itself, and otherwise hands
 * the options to HostApp, whose Run() gives the exit status.
 */
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AppError.h"
#include "CommandLine.h"
#include "HostApp.h"

#ifndef ANALYZER_HOST_VERSION
// Has to be a string literal, since the version line joins it to another literal.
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
  if (options.help || options.manual_page) {
    // When both are asked for, help wins over the manual page.
    const CommandLine::SettingTitles settings = HostApp::SettingTitles(options.module);
    const std::string text = options.help
                                 ? CommandLine::Help(settings)
                                 : CommandLine::ManualPage(settings, ANALYZER_HOST_VERSION);
    std::fputs(text.c_str(), stdout);
    // Output is buffered, so a write error such as a full disk may show only at the flush.
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  if (options.version) {
    std::puts("analyzer-host " ANALYZER_HOST_VERSION);
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  HostApp app(std::move(options));
  return app.Run();
}
