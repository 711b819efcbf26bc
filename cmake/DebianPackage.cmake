# The system layout and its Debian package. Everything here belongs to the
# install component `system`, which a plain `cmake --install` leaves out (the
# bundle stays the default install); CPack installs only that component,
# under /usr.
#
#   /usr/bin/berthline
#   /usr/share/applications/app.berthline.Berthline.desktop
#   /usr/share/icons/hicolor/scalable/apps/app.berthline.Berthline.svg
#   /usr/share/metainfo/app.berthline.Berthline.metainfo.xml
#   /usr/share/man/man1/berthline.1.gz
#   /usr/share/doc/berthline/{changelog.gz,copyright}

if(NOT TARGET berthline)
  return()
endif()

# Bumped together with the project's version: the day of the release, for the
# changelog, the man page and the AppStream release.
set(BERTHLINE_RELEASE_DATE "2026-12-16")
set(BERTHLINE_LICENSE "MIT")
set(BERTHLINE_HOMEPAGE "https://berthline.app")
set(BERTHLINE_MAINTAINER "Berthline Developers <packages@berthline.app>")

# What the program needs at run time that dpkg-shlibdeps cannot see: the QML
# modules the panel imports (loaded by name at run time, with the modules
# those import in turn) and the tools a scan runs. The package test checks
# this list against the imports of every QML file of the app.
set(BERTHLINE_DEBIAN_DEPENDS
  qml6-module-qtquick
  qml6-module-qtquick-templates
  qml6-module-qtquick-controls
  qml6-module-qtquick-layouts
  qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  qml6-module-qt5compat-graphicaleffects
  lsof
  git
)

set(BERTHLINE_SYSTEM_COMPONENT COMPONENT system EXCLUDE_FROM_ALL)
set(_berthline_package_files "${CMAKE_BINARY_DIR}/package")
set(_berthline_resources "${PROJECT_SOURCE_DIR}/src/app/resources")

execute_process(COMMAND date -u -R -d "${BERTHLINE_RELEASE_DATE}"
                OUTPUT_VARIABLE BERTHLINE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file("${_berthline_resources}/${BERTHLINE_APP_ID}.metainfo.xml.in"
               "${_berthline_package_files}/${BERTHLINE_APP_ID}.metainfo.xml" @ONLY)
configure_file("${_berthline_resources}/berthline.1.in"
               "${_berthline_package_files}/berthline.1" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in"
               "${_berthline_package_files}/changelog" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in"
               "${_berthline_package_files}/copyright" @ONLY)

# Debian wants the man page and the changelog compressed, without a time
# stamp in the gzip header so that two builds give the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_berthline_gzipped)
foreach(_file berthline.1 changelog)
  add_custom_command(
    OUTPUT "${_berthline_package_files}/${_file}.gz"
    COMMAND "${GZIP_PROGRAM}" -9 -n -f -k "${_berthline_package_files}/${_file}"
    DEPENDS "${_berthline_package_files}/${_file}"
    VERBATIM)
  list(APPEND _berthline_gzipped "${_berthline_package_files}/${_file}.gz")
endforeach()
add_custom_target(berthline_package_files ALL DEPENDS ${_berthline_gzipped})

install(TARGETS berthline RUNTIME DESTINATION bin ${BERTHLINE_SYSTEM_COMPONENT})
# The tray app's module, private to the program, where the program looks for
# it: lib/berthline beside its bin folder.
install(TARGETS berthline_tray LIBRARY DESTINATION lib/berthline ${BERTHLINE_SYSTEM_COMPONENT})
install(FILES "${_berthline_resources}/${BERTHLINE_APP_ID}.desktop"
        DESTINATION share/applications ${BERTHLINE_SYSTEM_COMPONENT})
install(FILES "${_berthline_resources}/${BERTHLINE_APP_ID}.svg"
        DESTINATION share/icons/hicolor/scalable/apps ${BERTHLINE_SYSTEM_COMPONENT})
install(FILES "${_berthline_package_files}/${BERTHLINE_APP_ID}.metainfo.xml"
        DESTINATION share/metainfo ${BERTHLINE_SYSTEM_COMPONENT})
install(FILES "${_berthline_package_files}/berthline.1.gz"
        DESTINATION share/man/man1 ${BERTHLINE_SYSTEM_COMPONENT})
install(FILES "${_berthline_package_files}/changelog.gz" "${_berthline_package_files}/copyright"
        DESTINATION share/doc/berthline ${BERTHLINE_SYSTEM_COMPONENT})

# The bash completion, under the command's own name: bash-completion loads it
# on demand by that name.
install(FILES "${PROJECT_SOURCE_DIR}/src/cli/berthline.bash-completion"
        DESTINATION share/bash-completion/completions RENAME berthline
        ${BERTHLINE_SYSTEM_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME berthline)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Berthline Developers")
set(CPACK_PACKAGE_CONTACT "${BERTHLINE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray utility that lists and stops local development servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Berthline sits in the system tray and keeps a live list of the development\n"
    "servers running on this machine: every process listening on a TCP port from\n"
    "1024 to 49151 that belongs to a git project or looks like a dev server, with\n"
    "its project name, git branch, port and uptime. From its panel a server is\n"
    "opened in the browser, its address or port copied, or one server or all of\n"
    "them stopped.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Only the system layout, under /usr; the bundle is not part of the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BERTHLINE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BERTHLINE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN BERTHLINE_DEBIAN_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
