# EDGETALLY_SANITIZE=address,undefined or thread instruments everything built here.
if(EDGETALLY_SANITIZE)
  add_compile_options(-fsanitize=${EDGETALLY_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${EDGETALLY_SANITIZE})
  if(EDGETALLY_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
