# SPDX-License-Identifier: MIT
# Read by CPack once per generator: the installer's file name says what it is.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "varnel-windows-x64-setup")
endif()
