# Two ways to install Berthline, from one build:
#
# - The bundle (the default install): one Berthline.app folder that runs from
#   wherever it is unpacked, for users without root or without a package.
# - The system layout (install component `system`, left out of a plain
#   install): /usr/bin/berthline with its desktop entry, icon, AppStream data
#   and man page, which `cmake --build <build> --target package` packs into
#   berthline_<version>_<arch>.deb.
#
# QML and other resources are compiled into the tray module, so the bundle
# holds only what the desktop needs to see:
#
#   Berthline.app/
#     berthline                          the executable
#     berthline-tray.so                  the tray app, which the executable loads
#     app.berthline.Berthline.svg        the application icon
#     app.berthline.Berthline.desktop    desktop entry template
#     berthline-bundle                   marker that proves the folder is ours
#     berthline.bash-completion          completion of the commands
#     berthline-manifest                 every file above with its size
#
# `cmake --install <build> --prefix <dir>` writes <dir>/Berthline.app; the
# `release_archive` target packs the same folder as
# Berthline-<version>-linux-<arch>.tar.gz in the build folder.

set(BERTHLINE_BUNDLE_NAME "Berthline.app")
set(BERTHLINE_APP_ID "app.berthline.Berthline")

# Without an explicit prefix, install next to the build rather than into
# /usr/local: a bundle is a folder the user moves around, not a system install.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${CMAKE_BINARY_DIR}/dist" CACHE PATH "Install prefix" FORCE)
endif()

if(TARGET berthline)
  # The marker's content must match what the install offer checks: the
  # application id and one line break.
  set(BERTHLINE_BUNDLE_MARKER "${CMAKE_BINARY_DIR}/bundle/berthline-bundle")
  file(WRITE "${BERTHLINE_BUNDLE_MARKER}" "${BERTHLINE_APP_ID}\n")

  # Qt comes from the system; the bundle carries no build-tree search paths.
  set_target_properties(berthline PROPERTIES INSTALL_RPATH "")

  set_target_properties(berthline_tray PROPERTIES INSTALL_RPATH "")
  install(TARGETS berthline RUNTIME DESTINATION "${BERTHLINE_BUNDLE_NAME}")
  install(TARGETS berthline_tray LIBRARY DESTINATION "${BERTHLINE_BUNDLE_NAME}")
  install(FILES "${BERTHLINE_BUNDLE_MARKER}" DESTINATION "${BERTHLINE_BUNDLE_NAME}")

  # The bundle carries its completion as a plain file of its own; a system
  # package puts it where bash-completion looks instead.
  install(FILES "${PROJECT_SOURCE_DIR}/src/cli/berthline.bash-completion"
          DESTINATION "${BERTHLINE_BUNDLE_NAME}")

  set(_berthline_resources "${PROJECT_SOURCE_DIR}/src/app/resources")
  foreach(_file "${BERTHLINE_APP_ID}.svg" "${BERTHLINE_APP_ID}.desktop")
    install(FILES "${_berthline_resources}/${_file}" DESTINATION "${BERTHLINE_BUNDLE_NAME}")
  endforeach()

  # Last: the manifest lists the files as installed (stripped or not).
  set(_berthline_files berthline berthline-tray.so berthline-bundle berthline.bash-completion
                       "${BERTHLINE_APP_ID}.svg" "${BERTHLINE_APP_ID}.desktop")
  install(CODE "
    set(BERTHLINE_BUNDLE_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BERTHLINE_BUNDLE_NAME}\")
    set(BERTHLINE_BUNDLE_FILES \"${_berthline_files}\")
    set(BERTHLINE_MANIFEST_HEADER \"${BERTHLINE_APP_ID} bundle 1\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WriteBundleManifest.cmake\")")

  set(_berthline_stage "${CMAKE_BINARY_DIR}/release-stage")
  set(BERTHLINE_RELEASE_ARCHIVE
      "${CMAKE_BINARY_DIR}/Berthline-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz")
  add_custom_target(release_archive
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_berthline_stage}"
    COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --prefix "${_berthline_stage}"
            --strip
    COMMAND "${CMAKE_COMMAND}" -E chdir "${_berthline_stage}"
            "${CMAKE_COMMAND}" -E tar czf "${BERTHLINE_RELEASE_ARCHIVE}" "${BERTHLINE_BUNDLE_NAME}"
    DEPENDS berthline berthline_tray
    COMMENT "Packing ${BERTHLINE_BUNDLE_NAME} into ${BERTHLINE_RELEASE_ARCHIVE}"
    VERBATIM)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackage.cmake)
