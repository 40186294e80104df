# Checks the export and import tables of one Windows DLL or program, as `objdump -p` shows them.
#
#   cmake -DOBJDUMP=<i686-w64-mingw32-objdump> -DFILE=<dll> [-DEXPORTS=a,b,...]
#         [-DIMPORTS_ALLOWED=a.dll,...] [-DIMPORTS_REQUIRED=a.dll,...] [-DBIN_DIR=<folder>]
#         -P CheckPeTables.cmake
#
# EXPORTS: the file exports exactly these names, in any order (undecorated: a leading underscore
# or an @N suffix is a different name). IMPORTS_ALLOWED: besides Windows' own DLLs, the file may
# import these and nothing else; each of them it imports must lie in BIN_DIR. IMPORTS_REQUIRED:
# it imports at least these. DLL names compare without regard to case, as Windows does.

cmake_minimum_required(VERSION 3.25)

foreach(arg OBJDUMP FILE)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "CheckPeTables.cmake: ${arg} not given")
  endif()
endforeach()
get_filename_component(file_name "${FILE}" NAME)

# Windows' own DLLs that a MinGW-built module may import.
set(windows_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll ws2_32.dll shell32.dll
                 ole32.dll)

execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${FILE} failed: ${dump_error}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# Exports: the lines "[   n] Name" after "[Ordinal/Name Pointer] Table", up to a blank line.
# Imports: every "DLL Name: x.dll".
set(exports)
set(imports)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names AND line MATCHES "^[ \t]*$")
    set(in_names FALSE)
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" dll)
    string(TOLOWER "${dll}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()

set(failures)

if(DEFINED EXPORTS)
  string(REPLACE "," ";" expected "${EXPORTS}")
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exports})
  set(extra ${exports})
  list(REMOVE_ITEM extra ${expected})
  if(missing)
    list(JOIN missing " " text)
    list(APPEND failures "does not export: ${text}")
  endif()
  if(extra)
    list(JOIN extra " " text)
    list(APPEND failures "exports what it should not: ${text}")
  endif()
endif()

string(TOLOWER "${IMPORTS_ALLOWED}" allowed)
string(REPLACE "," ";" allowed "${allowed}")
foreach(dll IN LISTS imports)
  if(NOT DEFINED IMPORTS_ALLOWED OR dll IN_LIST windows_dlls OR dll MATCHES "^api-ms-win-")
    continue()
  endif()
  if(NOT dll IN_LIST allowed)
    list(APPEND failures "imports ${dll}, which is neither a Windows DLL nor one it may use")
  elseif(DEFINED BIN_DIR)
    # Look for it without regard to case.
    file(GLOB present RELATIVE "${BIN_DIR}" "${BIN_DIR}/*")
    string(TOLOWER "${present}" present)
    if(NOT dll IN_LIST present)
      list(APPEND failures "imports ${dll}, which is not in ${BIN_DIR}")
    endif()
  endif()
endforeach()

string(TOLOWER "${IMPORTS_REQUIRED}" required)
string(REPLACE "," ";" required "${required}")
foreach(dll IN LISTS required)
  if(NOT dll IN_LIST imports)
    list(APPEND failures "does not import ${dll}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  list(JOIN imports " " import_text)
  message(FATAL_ERROR "${file_name}:\n  ${text}\n(imports: ${import_text})")
endif()
list(LENGTH exports export_count)
list(JOIN imports " " import_text)
message(STATUS "${file_name}: ${export_count} exports checked; imports ${import_text}")
