# Cross build for 32-bit Windows with Debian's MinGW-w64 (POSIX-thread variant: the win32 variant of
# this GCC has no std::thread or std::mutex). Programs built here run under Wine, which ctest uses
# as the emulator, so the same ctest command runs the .exe tests.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${MINGW_TRIPLET}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One unwinder for every module of the process: a run ends with a throw from Analyzer.dll through
# the analyzer module's frames, and with a libgcc linked statically into each DLL that throw ends
# in std::terminate. libstdc++ is shared too (the default here), since std::string and friends
# cross between Analyzer.dll and the code that uses it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-shared-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-shared-libgcc")

# Wine runs the programs (ctest, test discovery) quietly, with a prefix of its own inside the build
# folder, and without offering to install Mono or Gecko when it creates that prefix. Without Wine
# the DLLs still build (EDGETALLY_TESTS=OFF: the tests run their programs while building).
find_program(WINE_PROGRAM NAMES wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDLLOVERRIDES=mscoree,mshtml=
      ${WINE_PROGRAM})
endif()

# What this toolchain adds to the Edgetally project itself, right after its project() call: the
# MinGW runtime DLLs beside the programs, and GoogleTest built with this compiler.
set(CMAKE_PROJECT_Edgetally_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../MinGW.cmake)
