# Writes analyzer-host's manual page from the program itself (its --manual-page), so that the page
# and --help come out of one option table.
#   cmake -DPROGRAM=<analyzer-host> -DOUTPUT=<file> -P ManualPage.cmake
execute_process(COMMAND ${PROGRAM} --manual-page
                OUTPUT_FILE ${OUTPUT}.partial
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.partial)
  message(FATAL_ERROR "${PROGRAM} --manual-page failed: ${status}")
endif()
file(RENAME ${OUTPUT}.partial ${OUTPUT})
