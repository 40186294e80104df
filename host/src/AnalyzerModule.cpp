#include "host/AnalyzerModule.h"

#include <string>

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
  std::string error;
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
