# An analyzer module sees its own folders and the host library's plug-in headers (host/include),
# nothing of the host side: host/hostapi is for host applications, host/src is the library's own.
#
# edgetally_module_boundary(target) makes building `target` compile a probe with the target's
# include path, definitions and libraries; the probe stops the build when a header of the host
# side can be included from there, or when host/include cannot.
function(edgetally_module_boundary target)
  set(check ${target}_boundary_check)
  add_library(${check} OBJECT ${PROJECT_SOURCE_DIR}/cmake/ModuleBoundaryCheck.cpp)
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_link_libraries(${check} PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  add_dependencies(${target} ${check})
endfunction()
