# EDGETALLY_SANITIZE=address,undefined or thread instruments everything built here. Line tables
# (-g1, after the build type's -g, so it wins) are all a sanitizer's report needs, and cost a third
# less to compile than full debug information.
if(EDGETALLY_SANITIZE)
  add_compile_options(-fsanitize=${EDGETALLY_SANITIZE} -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=${EDGETALLY_SANITIZE})
  if(EDGETALLY_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
