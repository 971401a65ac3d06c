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
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND APP_SANITIZE MATCHES "undefined")
      # clang 14 cannot emit -fsanitize=function's prologue data for split coroutines ("Cannot
      # represent a difference across sections"); every other undefined-behaviour check stays.
      target_compile_options(${target} PRIVATE -fno-sanitize=function)
    endif()
  endif()
endfunction()
