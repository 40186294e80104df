# The probe of cmake/ModuleBoundary.cmake, compiled with include paths a module might be given:
# with the module's own (its folders and host/include) it compiles; every path that reaches the
# host side, and one without host/include, stops it with the error that names the trouble.
#   cmake -DCOMPILER=<c++ compiler> -DROOT=<repository> -P CheckModuleBoundary.cmake

cmake_minimum_required(VERSION 3.25)

set(module_path -I${ROOT}/analyzer -I${ROOT}/settings -I${ROOT}/results -I${ROOT}/simulation
                -I${ROOT}/host/include)
# name | an extra include folder, or "-" for none but host/include left out | the errors
# expected (comma-separated), or none to compile
set(cases
  "the module's own path||"
  "the repository's root|${ROOT}|can include host/hostapi,can include host/src"
  "the host folder|${ROOT}/host|can include host/hostapi,can include host/src"
  "host/hostapi|${ROOT}/host/hostapi|can include host/hostapi"
  "host/src|${ROOT}/host/src|can include host/src"
  "no host/include|-|cannot include host/include"
)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 extra)
  list(GET fields 2 expected)
  set(path ${module_path})
  if(extra STREQUAL "-")
    list(REMOVE_ITEM path -I${ROOT}/host/include)
  elseif(NOT extra STREQUAL "")
    list(APPEND path -I${extra})
  endif()
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${path} ${ROOT}/cmake/ModuleBoundaryCheck.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: the probe should compile, but:\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "${name}: the probe compiled; it should have stopped with \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  else()
    # Each #error appears twice in gcc's output: in the message and in the quoted source line.
    string(REGEX MATCHALL "error: #error[^\n]*" reported "${errors}")
    string(REPLACE "," ";" expected "${expected}")
    list(LENGTH reported reported_count)
    list(LENGTH expected expected_count)
    set(matched TRUE)
    foreach(text IN LISTS expected)
      if(NOT reported MATCHES "${text}")
        set(matched FALSE)
      endif()
    endforeach()
    if(NOT reported_count EQUAL expected_count OR NOT matched)
      message(SEND_ERROR "${name}: expected the errors \"${expected}\", got:\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
