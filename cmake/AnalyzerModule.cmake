# analyzer_add_module(<target> <source>...)
#
# Adds an analyzer module: a loadable library that a host finds by its three C entry points,
# built against the host library's plug-in headers and linked with the host library alone. Every
# symbol is hidden unless it carries ANALYZER_PLUGIN_EXPORT, so the module offers its entry points
# and its analyzer class and nothing else (no library template code a host might bind instead of
# its own); C++17, as the headers need. On Windows the file is <target>.dll, as hosts expect it.
#
# The Edgetally module is added with this function, and the installed package (find_package(
# Analyzer CONFIG)) offers the same one, so a module built outside this tree is built like ours.

include_guard(GLOBAL)

function(analyzer_add_module target)
  if(NOT TARGET Analyzer::Analyzer)
    message(FATAL_ERROR "analyzer_add_module(${target}): no Analyzer::Analyzer target; "
                        "find_package(Analyzer CONFIG REQUIRED) first")
  endif()
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE Analyzer::Analyzer)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
