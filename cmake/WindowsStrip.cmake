# SPDX-License-Identifier: MIT
# Run by CPack on its staging folder before packing: strips our programs. WebView2Loader.dll is
# Microsoft's, signed, and stays as it came.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VARNEL_STRIP}" --strip-all "${program}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()
