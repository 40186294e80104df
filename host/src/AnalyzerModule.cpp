#include "host/AnalyzerModule.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "AnalyzerLayout.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "TextOrEmpty.h"

namespace host {

namespace {

using CreateFunction = Analyzer* (*)();
using DestroyFunction = void (*)(Analyzer*);
using NameFunction = const char* (*)();

// The platform's loader of dynamic modules: the only place that knows dlopen from LoadLibrary.
#if defined(_WIN32)
using Handle = HMODULE;

std::string LastError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message =
      n != 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

Handle Open(const std::string& path, std::string& error) {
  Handle handle = LoadLibraryA(path.c_str());
  if (handle == nullptr) error = LastError();
  return handle;
}

void* Symbol(Handle handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(handle, name));
}

void Close(Handle handle) {
  FreeLibrary(handle);
}
#else
using Handle = void*;

Handle Open(const std::string& path, std::string& error) {
  Handle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown error";
  }
  return handle;
}

void* Symbol(Handle handle, const char* name) {
  return dlsym(handle, name);
}

void Close(Handle handle) {
  dlclose(handle);
}
#endif

// The layout versions a module file names (AnalyzerLayout.h). The tag is part of the mangled name
// of the Analyzer constructor the module imports, and that name is in the file as plain text on
// every platform: among the dynamic symbol names of an ELF file, the import names of a PE file
// (and in the type names of the debugging information, where there is some).
std::set<unsigned long> LayoutsNamedIn(const std::string& path) {
  static constexpr char kMarker[] = "AnalyzerLayoutV";
  constexpr size_t kMarkerSize = sizeof kMarker - 1;
  constexpr size_t kMaxDigits = 9;  // any version fits an unsigned long
  std::set<unsigned long> layouts;
  std::ifstream file(path, std::ios::binary);
  if (!file) return layouts;
  std::vector<char> chunk(size_t{1} << 16);
  std::string window;  // the unscanned end of what was read so far
  for (bool last = false; !last;) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    window.append(chunk.data(), static_cast<size_t>(file.gcount()));
    last = !file;
    // A marker this near the end may go on in the next chunk: it is scanned with that one.
    const size_t scan_end = last || window.size() < kMarkerSize + kMaxDigits
                                ? window.size()
                                : window.size() - kMarkerSize - kMaxDigits;
    size_t at = window.find(kMarker);
    for (; at != std::string::npos && at < scan_end; at = window.find(kMarker, at + 1)) {
      unsigned long version = 0;
      size_t digits = 0;
      for (size_t i = at + kMarkerSize; i < window.size() && digits < kMaxDigits; ++i, ++digits) {
        if (window[i] < '0' || window[i] > '9') break;
        version = version * 10 + static_cast<unsigned long>(window[i] - '0');
      }
      if (digits > 0) layouts.insert(version);
    }
    window.erase(0, last ? window.size() : scan_end);
  }
  return layouts;
}

// Why a module must not be loaded: it was built against another layout of host/include. Checked
// before the platform's loader sees the module, so none of its code runs (its static
// constructors included). The platform would refuse it as well on Linux and Windows, since this
// library lacks the constructor it imports, but its message would only name a mangled symbol, or
// on Windows not even that; and Wine loads such a DLL and fails only at the call. Empty when the
// layouts agree, or the file names none or cannot be read (then the platform's loader decides).
std::string LayoutMismatch(const std::string& path) {
  for (unsigned long layout : LayoutsNamedIn(path))
    if (layout != ANALYZER_LAYOUT_VERSION)
      return "it was built against layout " + std::to_string(layout) +
             " of the host library's plug-in headers, and this host library has layout " +
             std::to_string(ANALYZER_LAYOUT_VERSION) +
             ": rebuild the module against this host library";
  return "";
}

template <typename Function>
Function Resolve(Handle handle, const std::string& path, const char* name) {
  void* symbol = Symbol(handle, name);
  if (symbol == nullptr) {
    Close(handle);
    throw ModuleError(path + ": not an analyzer module: it has no entry point " + name);
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

struct AnalyzerModule::Impl {
  std::string path;
  Handle handle;
  CreateFunction create;
  DestroyFunction destroy;
  NameFunction name;
};

AnalyzerModule::AnalyzerModule(const std::string& path) {
  std::string error = LayoutMismatch(path);
  if (!error.empty()) throw ModuleError("cannot load analyzer module " + path + ": " + error);
  Handle handle = Open(path, error);
  if (handle == nullptr) throw ModuleError("cannot load analyzer module " + path + ": " + error);
  auto create = Resolve<CreateFunction>(handle, path, "CreateAnalyzer");
  auto destroy = Resolve<DestroyFunction>(handle, path, "DestroyAnalyzer");
  auto name = Resolve<NameFunction>(handle, path, "GetAnalyzerName");
  impl_ = std::make_unique<Impl>(Impl{path, handle, create, destroy, name});
}

AnalyzerModule::~AnalyzerModule() {
  Close(impl_->handle);
}

const std::string& AnalyzerModule::Path() const {
  return impl_->path;
}

const char* AnalyzerModule::GetAnalyzerName() const {
  const char* name = impl_->name();
  return host_detail::TextOrEmpty(name);
}

Analyzer* AnalyzerModule::CreateAnalyzer() const {
  return impl_->create();
}

void AnalyzerModule::DestroyAnalyzer(Analyzer* analyzer) const {
  impl_->destroy(analyzer);
}

}  // namespace host
