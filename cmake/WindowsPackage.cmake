# SPDX-License-Identifier: MIT
# What players download: the programs (stripped), the WebView2 loader, the HUD reader's model and
# the requirements text, as a zip and as a per-user installer.
# `cpack --config build-windows/CPackConfig.cmake` makes both; scripts/build-windows.sh runs it.
install(TARGETS varnel RUNTIME DESTINATION . COMPONENT player)
install(PROGRAMS $<TARGET_FILE:varnel-replay> DESTINATION . COMPONENT player)
install(FILES ${VARNEL_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll DESTINATION . COMPONENT player)
# The HUD reader's English model (cmake/WindowsCross.cmake), where varnel.exe looks for it.
install(FILES ${VARNEL_TESSDATA_ENG} DESTINATION tessdata COMPONENT player)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/windows/README-windows.txt DESTINATION . RENAME README.txt
        COMPONENT player)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME "Varnel")
set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Varnel desktop shell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Varnel")
# Only the player component: the tools' Linux-style bin/ rules and the test libraries stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};player;/")
set(CPACK_PACKAGE_FILE_NAME "varnel-windows-x64")
# Debug sections are most of each program's size; the build tree keeps them for debugging.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/WindowsStrip.cmake)
set(CPACK_VARNEL_STRIP ${CMAKE_STRIP})
# The installer: our own NSIS script (cmake/nsis/NSIS.template.in), a per-user install without
# administrator rights, unlike the stock one, which installs for all users.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/WindowsPackageNames.cmake)
include(CPack)
