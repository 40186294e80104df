/*
 * Loads the libsigrok part of the program with dlopen and hands out the entry that its exported
 * function returns; a build without EDGETALLY_SIGROK_PART throws instead.
 */
#include "SigrokLoader.h"

#include <mutex>
#include <string>

#include <dlfcn.h>

#include "AppError.h"
#include "ModuleLocator.h"

bool SigrokLoader::Built() {
#ifdef EDGETALLY_SIGROK_PART
  return true;
#else
  return false;
#endif
}

const SigrokEntry& SigrokLoader::Entry() {
#ifdef EDGETALLY_SIGROK_PART
  static std::once_flag once;
  static const SigrokEntry* entry = nullptr;
  static std::string failure;
  // A failure is stored and the lambda returns normally, so call_once counts it as done: later
  // calls do not retry but throw the same text.
  std::call_once(once, [] {
    const std::string path = ModuleLocator::Find(EDGETALLY_SIGROK_PART);
    if (path.empty()) {
      failure = "cannot find the program's libsigrok part: " +
                ModuleLocator::NotFound(EDGETALLY_SIGROK_PART);
      return;
    }
    // Kept loaded to the end: libsigrok's threads and its sources may outlive any one capture.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      failure = "cannot load " + path + ": " + (why != nullptr ? why : "unknown reason");
      return;
    }
    const auto get = reinterpret_cast<SigrokEntryFunction>(::dlsym(handle, kSigrokEntryName));
    // A missing symbol and a function that returns null both leave the entry null, and so share
    // one message.
    entry = get != nullptr ? get() : nullptr;
    if (entry == nullptr) failure = path + " has no " + kSigrokEntryName;
  });
  if (entry == nullptr) throw AppError::Failure(failure);
  return *entry;
#else
  throw AppError::Usage(
      "this analyzer-host was built without libsigrok: no devices, sigrok sessions or libsigrok "
      "input formats");
#endif
}
