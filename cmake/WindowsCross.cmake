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

# Leptonica and Tesseract, cross-built from Debian's source packages by
# scripts/windows/build-tesseract.sh into a prefix outside the clone (scripts/build-windows.sh
# passes it): static libraries, linked into whatever links app_platform.
set(VARNEL_TESSERACT_PREFIX "" CACHE PATH "The prefix scripts/windows/build-tesseract.sh built")
if(NOT EXISTS "${VARNEL_TESSERACT_PREFIX}/.complete")
  message(FATAL_ERROR "VARNEL_TESSERACT_PREFIX must name a prefix of scripts/windows/build-tesseract.sh; "
                      "build with scripts/build-windows.sh")
endif()
# Looked up at every configure (not cached): a new prefix brings new libraries.
file(GLOB VARNEL_TESSERACT_LIBRARY ${VARNEL_TESSERACT_PREFIX}/lib/libtesseract*.a)
file(GLOB VARNEL_LEPTONICA_LIBRARY ${VARNEL_TESSERACT_PREFIX}/lib/libleptonica*.a)
list(LENGTH VARNEL_TESSERACT_LIBRARY tesseract_count)
list(LENGTH VARNEL_LEPTONICA_LIBRARY leptonica_count)
if(NOT tesseract_count EQUAL 1 OR NOT leptonica_count EQUAL 1)
  message(FATAL_ERROR "${VARNEL_TESSERACT_PREFIX}/lib must hold one Tesseract and one Leptonica library")
endif()
add_library(varnel_tesseract INTERFACE)
add_library(varnel::tesseract ALIAS varnel_tesseract)
target_include_directories(varnel_tesseract SYSTEM INTERFACE ${VARNEL_TESSERACT_PREFIX}/include)
target_link_libraries(varnel_tesseract INTERFACE ${VARNEL_TESSERACT_LIBRARY} ${VARNEL_LEPTONICA_LIBRARY} ws2_32)

# The English model from Debian's tesseract-ocr-eng: the programs that read find it in the
# "tessdata" folder beside them (common/ocr/ocr_languages.hpp); the packages put it there too.
set(VARNEL_TESSDATA_ENG /usr/share/tesseract-ocr/5/tessdata/eng.traineddata CACHE FILEPATH
    "The English Tesseract model (Debian package tesseract-ocr-eng)")
if(NOT EXISTS ${VARNEL_TESSDATA_ENG})
  message(FATAL_ERROR "${VARNEL_TESSDATA_ENG} is missing: install tesseract-ocr-eng")
endif()
# Copies the model beside `target`'s program after each build of it.
function(varnel_tessdata_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/tessdata
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VARNEL_TESSDATA_ENG} $<TARGET_FILE_DIR:${target}>/tessdata/)
endfunction()
