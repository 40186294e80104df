#pragma once

#include <string>
#include <vector>

// Finds the modules that analyzer-host loads: the analyzer module when no --module is given, and
// the program's own libsigrok part. Each lies beside the executable (the build folder's bin/), or
// in ../lib beside it (an installed layout).
class ModuleLocator {
 public:
  // The places looked at for the module file `file`, in order.
  static std::vector<std::string> Candidates(const std::string& file);
  // The first candidate that exists, or an empty text.
  static std::string Find(const std::string& file);
  // Why Find() found none: "neither PLACE nor PLACE exists".
  static std::string NotFound(const std::string& file);
  // The Edgetally module; throws AppError (failure) naming the places when it is in neither.
  static std::string DefaultModule();
};
