# SPDX-License-Identifier: MIT
# What a Linux player installs beside the three programs: the desktop entry, the application icon
# in the hicolor theme (its PNG sizes drawn from the SVG at build time, when rsvg-convert is
# there), the AppStream metadata and the manual pages; and the Debian package of all of it, made
# by `cpack -G DEB` (scripts/package-linux.sh).
set(VARNEL_APP_ID "com.varnel.shell")
set(varnel_linux_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(varnel_icon_svg ${PROJECT_SOURCE_DIR}/packaging/icons/varnel.svg)
set(varnel_generated ${CMAKE_BINARY_DIR}/packaging)

install(FILES ${varnel_linux_packaging}/${VARNEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${varnel_linux_packaging}/${VARNEL_APP_ID}.metainfo.xml ${varnel_generated}/${VARNEL_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${varnel_generated}/${VARNEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${varnel_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VARNEL_APP_ID}.svg)

set(varnel_data_outputs)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${varnel_generated}/icons/${size}x${size}/${VARNEL_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${varnel_generated}/icons/${size}x${size}
                       COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${varnel_icon_svg}
                       DEPENDS ${varnel_icon_svg} VERBATIM)
    list(APPEND varnel_data_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# Manual pages and the Debian changelog, compressed as Debian wants them (-n: no name or time in
# the header, so the same source gives the same bytes).
function(varnel_gzip source destination)
  get_filename_component(name ${source} NAME)
  set(compressed ${varnel_generated}/gz/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${varnel_generated}/gz
                     COMMAND gzip -9n -c ${source} > ${compressed}
                     DEPENDS ${source})
  set(varnel_data_outputs ${varnel_data_outputs} ${compressed} PARENT_SCOPE)
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()
foreach(page varnel varnel-replay varnel-hudread)
  varnel_gzip(${varnel_linux_packaging}/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The Debian package. Its name, identity and copyright follow the application's; Depends comes
# from the programs' shared libraries (dpkg-shlibdeps) plus what they run or read at run time.
set(varnel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/varnel-shell)
install(FILES ${varnel_linux_packaging}/copyright DESTINATION ${varnel_doc_dir})
varnel_gzip(${varnel_linux_packaging}/changelog ${varnel_doc_dir})
add_custom_target(varnel_desktop_data ALL DEPENDS ${varnel_data_outputs})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "varnel-shell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_CONTACT "The Varnel developers <dev@varnel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion shell with a live kill feed and overlays for one PC game")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Varnel shows its web front-end in three windows: the main window, a
frameless kill-feed overlay that stays on top of the game, and a
click-through aiming overlay. The pages get a live kill feed from a game
server's CRCON statistics, the red mil number read off the game's HUD,
the numeric keypad relayed from any window, global shortcuts, a settings
file and links opened in the desktop's browser.
.
The package also holds varnel-replay, which runs the kill detection over
recorded CRCON replies, and varnel-hudread, which reads the red mil
number from a picture of the HUD.")
# Not "games": that section is for packages with programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varnel.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng, xdg-utils, ca-certificates")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
