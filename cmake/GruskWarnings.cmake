# Warnings for our own code only; JUCE's headers are included as system headers and JUCE's modules
# are compiled with -w (cmake/GruskJuce.cmake).
#
# GRUSK_WERROR turns every warning of our code into an error. It is on by default in the sanitizer
# build, which CI runs on every change, and off otherwise so a newer compiler's new warning does not
# stop someone building the plugin to use it.
if(GRUSK_SANITIZE)
  set(_grusk_werror_default ON)
else()
  set(_grusk_werror_default OFF)
endif()
option(GRUSK_WERROR "Treat warnings in GRUSK's own code as errors" ${_grusk_werror_default})

set(GRUSK_WARNING_FLAGS -Wall -Wextra)
if(GRUSK_WERROR)
  list(APPEND GRUSK_WARNING_FLAGS -Werror)
endif()

function(grusk_warnings target)
  target_compile_options(${target} PRIVATE ${GRUSK_WARNING_FLAGS})
endfunction()
