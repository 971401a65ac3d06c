# SPDX-License-Identifier: MIT
# What the Windows cross-build takes from the host: the two header-only libraries (Asio and
# nlohmann/json) through a folder that holds only them, so no other host header can be picked up
# by accident, and GoogleTest built from Debian's sources for the target
# (its CMake project defines the GTest:: targets).
set(VARNEL_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VARNEL_HOST_HEADERS})
foreach(entry asio.hpp asio nlohmann)
  if(NOT EXISTS ${VARNEL_HOST_HEADERS}/${entry})
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing: install libasio-dev and nlohmann-json3-dev")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${VARNEL_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()
set(ASIO_INCLUDE_DIR ${VARNEL_HOST_HEADERS} CACHE PATH "Asio headers" FORCE)

add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${VARNEL_HOST_HEADERS})

if(APP_BUILD_TESTS)
  set(VARNEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  if(NOT EXISTS ${VARNEL_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${VARNEL_GOOGLETEST_SOURCE} is missing: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VARNEL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
