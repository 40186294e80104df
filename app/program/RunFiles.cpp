/*
 * Reads a bounded settings text in full, and compares a run's files by identity rather than by
 * spelling. The check lists the inputs first and the outputs after them, looks up an identity for
 * each, then compares each output with the entries before it and throws at the first clash.
 */
#include "RunFiles.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AppError.h"
#include "FileIdentity.h"
#include "Interrupt.h"
#include "RunOutputs.h"

namespace {

// A file the run reads or writes, for the check that no output is another of its files.
struct NamedFile {
  std::string option;  // how the user named it: "the capture", "--export"
  std::string path;    // "-": standard input or output
  bool output = false;
};

}  // namespace

std::string RunFiles::ReadSettings(const std::string& path) {
  const int fd = Interrupt::Open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AppError::Failure(path + ": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      // A signal that did not ask for an end only restarts the read.
      if (!Interrupt::Requested()) continue;
      ::close(fd);
      throw AppError::Interrupted();
    }
    if (n < 0) {
      // Kept before close, which may change errno.
      const int error = errno;
      ::close(fd);
      throw AppError::Failure(path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each chunk, so an endless input stops too: a text of exactly 1048576 bytes
    // passes, one byte more is refused.
    if (text.size() > kMaxSettings) {
      ::close(fd);
      throw AppError::Failure(path + ": too large for a settings string");
    }
  }
  ::close(fd);
  return text;
}

void RunFiles::CheckApart(const Options& options, const std::string& module_path) {
  std::vector<NamedFile> files;
  if (!options.capture.empty() && !options.simulate)
    files.push_back({"the capture", options.capture});
  if (!options.settings_in.empty())
    files.push_back({"the file of --settings-in", options.settings_in});
  files.push_back({"the module", module_path});
  // The outputs must follow the inputs, since the loop below looks only at earlier entries.
  for (const RunOutputs::Row& row : RunOutputs::Rows()) {
    if (!(options.*row.target).empty()) files.push_back({row.option, options.*row.target, true});
  }

  // Runs parallel to `files`, index for index; an empty entry takes no part in the identity
  // comparison.
  std::vector<std::optional<FileIdentity>> identities;
  for (const NamedFile& file : files) {
    if (file.path == "-") {
      identities.push_back(FileIdentity::OfDescriptor(file.output ? STDOUT_FILENO : STDIN_FILENO));
    } else {
      identities.push_back(FileIdentity::OfPath(file.path));
    }
  }
  const auto shown = [](const NamedFile& file) {
    if (file.path != "-") return "'" + file.path + "'";
    return std::string(file.output ? "standard output" : "standard input");
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].output) continue;
    // With the capture at 0, the module at 1 and one output at 2, the pairs are (2,0) and (2,1);
    // two inputs may be the same file.
    for (size_t j = 0; j < i; ++j) {
      // Comes before the identity test, so two outputs to "-" are refused whatever standard output
      // is.
      if (files[j].output && files[i].path == "-" && files[j].path == "-") {
        throw AppError::Usage(files[j].option + " and " + files[i].option +
                              " both write to standard output: give one of them a file");
      }
      if (!identities[i] || !identities[j] || !identities[i]->CanClash() ||
          *identities[i] != *identities[j]) {
        continue;
      }
      if (!files[j].output) {
        throw AppError::Usage(files[i].option + " " + shown(files[i]) + " is " + files[j].option +
                              ": writing it would destroy it (choose another file)");
      }
      throw AppError::Usage(files[i].option + " " + shown(files[i]) + " is the same file as " +
                            files[j].option + " " + shown(files[j]) + " (choose another file)");
    }
  }
}
