# Included right after project() by the MinGW-w64 toolchain file (cmake/toolchains/), so the
# project's own CMake files need no Windows branches for these two things:
#
# - The MinGW runtime DLLs the programs and DLLs import are copied beside them into the output
#   folder, which is then complete for a user and for Wine: libgcc_s_dw2-1.dll (the one unwinder
#   every module shares), libstdc++-6.dll and libwinpthread-1.dll; they are installed with them.
# - The tests' find_package(GTest) gets GoogleTest built from Debian's sources with the cross
#   compiler (cmake/WindowsTesting.cmake); the system's libgtest is for Linux only.

include_guard(GLOBAL)

set(EDGETALLY_MINGW_RUNTIME_DLLS libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)

# The runtime DLLs as the compiler finds them.
set(_mingw_runtime_sources)
foreach(dll IN LISTS EDGETALLY_MINGW_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_dll_path}" OR NOT EXISTS "${_dll_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find its runtime DLL ${dll}")
  endif()
  file(REAL_PATH "${_dll_path}" _dll_path)
  list(APPEND _mingw_runtime_sources "${_dll_path}")
endforeach()

# Runs at the end of the top-level CMakeLists.txt, once the output folder and the host library
# target are known. Everything that runs links Analyzer, so making Analyzer depend on the copy
# puts the DLLs in place before any program runs during the build (test discovery).
function(_edgetally_copy_mingw_runtime)
  set(bin_dir "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(NOT bin_dir)
    set(bin_dir "${CMAKE_BINARY_DIR}")
  endif()
  set(outputs)
  foreach(source IN LISTS _mingw_runtime_sources)
    get_filename_component(name "${source}" NAME)
    add_custom_command(OUTPUT "${bin_dir}/${name}"
                       COMMAND ${CMAKE_COMMAND} -E make_directory "${bin_dir}"
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${bin_dir}/${name}"
                       DEPENDS "${source}"
                       COMMENT "Copying the MinGW runtime ${name}")
    list(APPEND outputs "${bin_dir}/${name}")
  endforeach()
  add_custom_target(mingw_runtime ALL DEPENDS ${outputs})
  if(TARGET Analyzer)
    add_dependencies(Analyzer mingw_runtime)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _edgetally_copy_mingw_runtime)
# And installed beside the DLLs, so that the Runtime component's bin/ is a folder a user can copy.
install(FILES ${_mingw_runtime_sources} DESTINATION bin COMPONENT Runtime)

include(${CMAKE_CURRENT_LIST_DIR}/WindowsTesting.cmake)
