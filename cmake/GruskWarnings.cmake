# Warnings for our own code only; JUCE's headers are included as system headers.
function(grusk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
