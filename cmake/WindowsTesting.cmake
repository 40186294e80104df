# GoogleTest for the MinGW-w64 cross build: Debian's googletest package ships the sources in
# /usr/src/googletest; they are built here with the cross compiler, on demand: the first
# find_package(GTest) of the project (tests/CMakeLists.txt) adds them to the build and then finds
# the targets GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main they define.
# So the same test sources and CMake files build for both targets.

include_guard(GLOBAL)
include(FetchContent)

set(EDGETALLY_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources for the cross build (Debian package googletest)")
if(NOT EXISTS ${EDGETALLY_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${EDGETALLY_GOOGLETEST_SOURCE_DIR}: "
                      "install Debian's googletest package (apt-get install googletest)")
endif()

# Test programs link GoogleTest statically; nothing of it is installed.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)

FetchContent_Declare(GTest SOURCE_DIR ${EDGETALLY_GOOGLETEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
