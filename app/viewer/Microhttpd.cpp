/*
 * Opens the HTTP library at run time and fills a table of function pointers from it, which callers
 * reach through one shared instance. Loading is all or nothing: a missing library or symbol throws
 * before any table is handed out.
 */
#include "Microhttpd.h"

#include <stdexcept>
#include <string>
#include <type_traits>

#include <dlfcn.h>

namespace {

// What the program was built against, by its soname: "libmicrohttpd.so.12".
constexpr const char* kLibrary = EDGETALLY_MICROHTTPD_LIBRARY;

Microhttpd Load() {
  // Never closed: the viewer's calls may run until the program ends.
  void* const library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror() clears its message as it returns it, so the result is kept from a single call;
    // null must not reach the string.
    const char* const why = ::dlerror();
    throw std::runtime_error(std::string("the viewer needs ") + kLibrary + ": " +
                             (why != nullptr ? why : "it cannot be loaded"));
  }
  // Takes each pointer's type from the member passed in. The symbol name is plain text that the
  // compiler cannot compare with the member, so the two must be kept matching by hand.
  const auto take = [library](auto& call, const char* name) {
    void* const found = ::dlsym(library, name);
    if (found == nullptr)
      throw std::runtime_error(std::string("the viewer needs ") + kLibrary + " with " + name);
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(found);
  };
  // Members start out null, so one added to the struct needs its own take() line here.
  Microhttpd mhd{};
  take(mhd.start_daemon, "MHD_start_daemon");
  take(mhd.stop_daemon, "MHD_stop_daemon");
  take(mhd.run, "MHD_run");
  take(mhd.get_timeout, "MHD_get_timeout");
  take(mhd.get_daemon_info, "MHD_get_daemon_info");
  take(mhd.get_connection_info, "MHD_get_connection_info");
  take(mhd.get_connection_values, "MHD_get_connection_values");
  take(mhd.lookup_connection_value, "MHD_lookup_connection_value");
  take(mhd.suspend_connection, "MHD_suspend_connection");
  take(mhd.resume_connection, "MHD_resume_connection");
  take(mhd.create_response_from_buffer, "MHD_create_response_from_buffer");
  take(mhd.create_response_from_buffer_with_free_callback_cls,
       "MHD_create_response_from_buffer_with_free_callback_cls");
  take(mhd.create_response_from_fd64, "MHD_create_response_from_fd64");
  take(mhd.add_response_header, "MHD_add_response_header");
  take(mhd.queue_response, "MHD_queue_response");
  take(mhd.destroy_response, "MHD_destroy_response");
  return mhd;
}

}  // namespace

const Microhttpd& Microhttpd::Get() {
  // A failed load throws out of the initialisation, which the next call tries again.
  static const Microhttpd mhd = Load();
  return mhd;
}
