# Warnings for every target of the project: edgetally_warnings(target).
function(edgetally_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(EDGETALLY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
