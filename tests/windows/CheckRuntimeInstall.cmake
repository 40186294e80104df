# Installs the Runtime component of a build into a fresh folder and checks that it holds exactly
# the given files (paths relative to the folder), nothing of the tests and nothing of the SDK.
#
#   cmake -DBUILD_DIR=<build> -DCONFIG=<config> -DPREFIX=<fresh folder> -DFILES=bin/a.dll,...
#         -P CheckRuntimeInstall.cmake

cmake_minimum_required(VERSION 3.25)

foreach(arg BUILD_DIR PREFIX FILES)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "CheckRuntimeInstall.cmake: ${arg} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" ${config_args}
                        --component Runtime --prefix "${PREFIX}"
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --component Runtime failed:\n${log}")
endif()

file(GLOB_RECURSE present RELATIVE "${PREFIX}" "${PREFIX}/*")
string(REPLACE "," ";" expected "${FILES}")
set(missing ${expected})
list(REMOVE_ITEM missing ${present})
set(extra ${present})
list(REMOVE_ITEM extra ${expected})
file(REMOVE_RECURSE "${PREFIX}")

set(failures)
if(missing)
  list(JOIN missing " " text)
  list(APPEND failures "lacks: ${text}")
endif()
if(extra)
  list(JOIN extra " " text)
  list(APPEND failures "holds what it should not: ${text}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The installed Runtime component:\n  ${text}")
endif()
list(JOIN present " " text)
message(STATUS "The installed Runtime component holds ${text}")
