# Installs the build into a fresh prefix and checks the bundle it lays out:
# the bundle alone, with the executable, the marker and the manifest in
# place, and the install offer's own check (run by the probe) accepts the
# folder as it was installed.
#
# Both as installed and stripped, as the release archive packs it: the
# manifest lists the files as they end up.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROBE=... -P CheckBundleLayout.cmake

foreach(strip "" "--strip")
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${strip}
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${result}")
  endif()

  # A plain install lays out the bundle and nothing else: the package's /usr
  # layout is a component of its own.
  file(GLOB installed RELATIVE "${PREFIX}" "${PREFIX}/*")
  if(NOT installed STREQUAL "Berthline.app")
    message(FATAL_ERROR "a plain install wrote more than the bundle: ${installed}")
  endif()

  set(bundle "${PREFIX}/Berthline.app")
  foreach(file berthline berthline-tray.so berthline-bundle berthline-manifest
               berthline.bash-completion)
    if(NOT EXISTS "${bundle}/${file}")
      message(FATAL_ERROR "missing from the bundle: ${file}")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY "${bundle}" OR IS_SYMLINK "${bundle}")
    message(FATAL_ERROR "the bundle is not a plain folder")
  endif()

  file(REAL_PATH "${bundle}" real_bundle)
  execute_process(COMMAND "${PROBE}" "${real_bundle}" OUTPUT_VARIABLE seen
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT seen STREQUAL real_bundle)
    message(FATAL_ERROR "the installed folder is not recognised as a bundle: '${seen}'")
  endif()
  file(REMOVE_RECURSE "${PREFIX}")
endforeach()
