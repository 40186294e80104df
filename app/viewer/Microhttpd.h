#pragma once

#include <microhttpd.h>

// libmicrohttpd's calls that the viewer's server makes, taken from the library when the viewer
// first serves. Linked with the program, the library and the TLS stack it brings (GnuTLS,
// nettle, p11-kit and more) cost every run about 3 ms at its start, --view or not.
struct Microhttpd {
  decltype(&MHD_start_daemon) start_daemon;
  decltype(&MHD_stop_daemon) stop_daemon;
  decltype(&MHD_run) run;
  decltype(&MHD_get_timeout) get_timeout;
  decltype(&MHD_get_daemon_info) get_daemon_info;
  decltype(&MHD_get_connection_info) get_connection_info;
  decltype(&MHD_get_connection_values) get_connection_values;
  decltype(&MHD_lookup_connection_value) lookup_connection_value;
  decltype(&MHD_suspend_connection) suspend_connection;
  decltype(&MHD_resume_connection) resume_connection;
  decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&MHD_create_response_from_buffer_with_free_callback_cls)
      create_response_from_buffer_with_free_callback_cls;
  decltype(&MHD_create_response_from_fd64) create_response_from_fd64;
  decltype(&MHD_add_response_header) add_response_header;
  decltype(&MHD_queue_response) queue_response;
  decltype(&MHD_destroy_response) destroy_response;

  // The library, loaded on the first call (from any thread, once). Throws std::runtime_error
  // naming it when it cannot be loaded or lacks one of the calls.
  static const Microhttpd& Get();
};
