# What an installation adds besides the executables (which their own folders
# install): the AppStream metadata, the manual pages, the systemd user unit of
# tessary-server, the copyright and changelog files, and the Debian package
# made by CPack (scripts/package: `cpack -G DEB` in a release tree,
# build-package/).
include(GNUInstallDirs)

set(TESSARY_HOMEPAGE_URL "https://tessary.example.org" CACHE STRING
  "The project's home page, named by the AppStream metadata")
set(TESSARY_SCREENSHOTS_URL "${TESSARY_HOMEPAGE_URL}/screenshots" CACHE STRING
  "Where the pictures of `tessary --snapshot` are published (AppStream screenshots)")
set(TESSARY_PACKAGE_MAINTAINER "Tessary developers <tessary@example.org>" CACHE STRING
  "The Debian package's maintainer")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staging ${PROJECT_BINARY_DIR}/packaging)
set(docs ${CMAKE_INSTALL_DATADIR}/doc/tessary)

# The application's identifier, the desktop entry's name without .desktop.
file(READ ${PROJECT_SOURCE_DIR}/app/resources/Info.json.in info)
string(JSON TESSARY_APP_ID GET "${info}" TessaryApplicationId)

configure_file(${packaging}/metainfo.xml.in ${staging}/${TESSARY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${staging}/${TESSARY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog are installed compressed, as Debian wants
# them (gzip -n: no name or time inside, so the package is reproducible).
function(tessary_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${source}.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${source}.gz DESTINATION ${destination})
endfunction()
set(VERSION ${PROJECT_VERSION})
foreach(page tessary.1 tessary-server.1)
  configure_file(${packaging}/${page} ${staging}/${page} @ONLY)
  tessary_install_gzipped(${staging}/${page} ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
string(TIMESTAMP TESSARY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${staging}/changelog.in
  "tessary (@PROJECT_VERSION@) unstable; urgency=medium\n\n"
  "  * Release @PROJECT_VERSION@.\n\n"
  " -- @TESSARY_PACKAGE_MAINTAINER@  @TESSARY_CHANGELOG_DATE@\n")
configure_file(${staging}/changelog.in ${staging}/changelog @ONLY)
tessary_install_gzipped(${staging}/changelog ${docs})
install(FILES ${packaging}/copyright DESTINATION ${docs})
# The README (the manual page sends users to it), compressed as Debian keeps documentation.
configure_file(${PROJECT_SOURCE_DIR}/README.md ${staging}/README.md COPYONLY)
tessary_install_gzipped(${staging}/README.md ${docs})

# The systemd user unit that keeps tessary-server running (systemctl --user
# enable --now tessary-server). Written at install time for the prefix
# installed to: /usr puts it where Debian keeps user units, any other prefix
# in its share/systemd/user, which the user manager also reads (~/.local,
# /usr/local).
install(CODE "
  set(TESSARY_SERVER_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tessary-server\")
  configure_file(\"${packaging}/tessary-server.service.in\" \"${staging}/tessary-server.service\" @ONLY)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(units lib/systemd/user)
  else()
    set(units ${CMAKE_INSTALL_DATADIR}/systemd/user)
  endif()
  file(INSTALL \"${staging}/tessary-server.service\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${units}\")
")

# The Debian package. Its library dependencies come from dpkg-shlibdeps, its
# QML modules' packages from the views' imports (QmlDependencies.cmake, at
# packaging time); what the programs load or run otherwise is named here: Qt's
# X11 platform plugin and the OpenGL drivers the views need, the SQLite
# driver of the history, the speech model, Inter (linked from
# share/tessary/fonts/), and xdg-open for the browser.
find_package(Qt6 6.4 REQUIRED COMPONENTS QmlTools)
get_target_property(TESSARY_QMLIMPORTSCANNER Qt6::qmlimportscanner LOCATION)
set(TESSARY_QML_SOURCES ${PROJECT_SOURCE_DIR}/app/qml)
set(TESSARY_QT_QML ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML})
configure_file(${PROJECT_SOURCE_DIR}/cmake/QmlDependencies.cmake ${staging}/QmlDependencies.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${staging}/QmlDependencies.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessary")
set(CPACK_PACKAGE_CONTACT "${TESSARY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice dictation into text or tasks, from anywhere on the desktop")
# Debian wants the description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessary lives in the notification area: a shortcut starts a dictation, the"
  "same shortcut stops it. A speech engine on this computer writes down what was"
  "said; the command-line tool claude decides whether it is plain dictation (the"
  "cleaned text lands in the clipboard) or a task, checked in a small panel at"
  "the top of the screen before it is sent to the user's account."
  ""
  "The package also holds tessary-server, a reference account backend for one"
  "account. The interface is in French.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSARY_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libgl1-mesa-dri, libqt6sql6-sqlite, pocketsphinx-en-us, fonts-inter, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
