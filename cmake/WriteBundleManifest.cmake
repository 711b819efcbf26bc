# Runs at install time, after the bundle's files are in place (and stripped,
# for the release archive): writes berthline-manifest, the list of every file
# the bundle holds with its size. The program treats a folder as its bundle
# only when it holds exactly these files, so that it never moves or deletes
# anything else.
#
# Expects BERTHLINE_BUNDLE_DIR (the installed bundle folder, DESTDIR included),
# BERTHLINE_BUNDLE_FILES (the file names) and BERTHLINE_MANIFEST_HEADER.

set(_manifest "${BERTHLINE_MANIFEST_HEADER}\n")
foreach(_name IN LISTS BERTHLINE_BUNDLE_FILES)
  set(_file "${BERTHLINE_BUNDLE_DIR}/${_name}")
  if(NOT EXISTS "${_file}" OR IS_DIRECTORY "${_file}" OR IS_SYMLINK "${_file}")
    message(FATAL_ERROR "not a plain file in the bundle: ${_file}")
  endif()
  file(SIZE "${_file}" _size)
  string(APPEND _manifest "${_size} ${_name}\n")
endforeach()

file(GLOB _present RELATIVE "${BERTHLINE_BUNDLE_DIR}" "${BERTHLINE_BUNDLE_DIR}/*")
foreach(_name IN LISTS _present)
  list(FIND BERTHLINE_BUNDLE_FILES "${_name}" _listed)
  if(_listed EQUAL -1 AND NOT _name STREQUAL "berthline-manifest")
    message(WARNING "${BERTHLINE_BUNDLE_DIR} holds ${_name}, which is not part of Berthline; "
                    "the program will not treat this folder as its bundle")
  endif()
endforeach()

message(STATUS "Writing: ${BERTHLINE_BUNDLE_DIR}/berthline-manifest")
file(WRITE "${BERTHLINE_BUNDLE_DIR}/berthline-manifest" "${_manifest}")
