/*
 * Derives two paths from the running executable's own location and takes the first that is a
 * regular file. Candidates() feeds both the search and the error text, so a message names the
 * places that were tried.
 */
#include "ModuleLocator.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"

#ifndef EDGETALLY_MODULE_FILE
#define EDGETALLY_MODULE_FILE "libEdgetallyAnalyzer.so"
#endif

namespace {

std::string ExecutableFolder() {
  char path[PATH_MAX + 1];
  // readlink adds no terminating null, so the text is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  const size_t slash = text.rfind('/');
  // For "/tool" the slash is at 0 and one character is kept, giving "/" rather than an empty
  // folder.
  return slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::vector<std::string> ModuleLocator::Candidates(const std::string& file) {
  const std::string folder = ExecutableFolder();
  return {folder + "/" + file, folder + "/../lib/" + file};
}

std::string ModuleLocator::Find(const std::string& file) {
  for (const std::string& candidate : Candidates(file)) {
    struct stat info = {};
    // stat follows symlinks, so a link to a regular file counts.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
  }
  return {};
}

std::string ModuleLocator::NotFound(const std::string& file) {
  const std::vector<std::string> candidates = Candidates(file);
  return "neither " + candidates[0] + " nor " + candidates[1] + " exists";
}

std::string ModuleLocator::DefaultModule() {
  const std::string found = Find(EDGETALLY_MODULE_FILE);
  if (!found.empty()) return found;
  throw AppError::Failure("cannot find the Edgetally module: " + NotFound(EDGETALLY_MODULE_FILE) +
                          " (name one with --module)");
}
