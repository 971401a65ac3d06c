# SPDX-License-Identifier: MIT
# Warning set and sanitizers, applied to our own targets only.
function(app_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2)
  if(APP_STRICT)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(APP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${APP_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${APP_SANITIZE})
  endif()
endfunction()
