/*
 * Creates a uniquely named empty file, lets the host's export write it by path, then reopens it
 * for reading and checks its last byte before a ViewerExport takes over the descriptor. Once made,
 * the name is removed on every way out of Run; the open descriptor keeps the bytes readable until
 * the destructor closes it.
 */
#include "ViewerExport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/ResultsAccess.h"

std::shared_ptr<ViewerExport> ViewerExport::Run(AnalyzerResults& results, DisplayBase radix,
                                                const Cancel& cancel) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = (folder != nullptr && *folder != '\0' ? folder : "/tmp");
  pattern += "/edgetally-export-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  const int made = ::mkostemp(path.data(), O_CLOEXEC);
  if (made < 0) {
    throw std::runtime_error("no file for the export in " + pattern.substr(0, pattern.rfind('/')) +
                             ": " + std::strerror(errno));
  }
  ::close(made);
  // Declared after `path`, so it is destroyed first, while the name it points to still exists.
  struct Remove {
    const char* path;
    ~Remove() { ::unlink(path); }
  } remove{path.data()};

  host::ExportProgress progress;
  // Without a `cancel` the callback stays empty, so that an unset function is never called.
  if (cancel) progress = [&cancel](uint64_t, uint64_t) { return cancel(); };
  if (host::RunExport(results, path.data(), radix, 0, progress).cancelled) return nullptr;

  const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("the export is gone: ") + std::strerror(errno));
  struct stat info = {};
  char last = 0;
  // An analyzer that could not write leaves the file empty or ending inside a line.
  if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
      ::pread(fd, &last, 1, info.st_size - 1) != 1 || last != '\n') {
    ::close(fd);
    throw std::runtime_error("the analyzer could not write all of its export");
  }
  return std::shared_ptr<ViewerExport>(new ViewerExport(fd, static_cast<uint64_t>(info.st_size)));
}

ViewerExport::~ViewerExport() {
  ::close(fd_);
}
