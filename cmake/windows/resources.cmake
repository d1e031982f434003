# The icon (rendered from data/icons/tovadra.svg at build time) and the version information of
# each Windows program, compiled by windres.
find_program(TOVA_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TOVA_MAGICK convert REQUIRED)
set(TOVA_ICO ${CMAKE_BINARY_DIR}/windows/tovadra.ico)
set(_sizes 16 24 32 48 256)
set(_commands "")
set(_pngs "")
foreach(size IN LISTS _sizes)
  set(_png ${CMAKE_BINARY_DIR}/windows/tovadra-${size}.png)
  list(APPEND _commands COMMAND ${TOVA_RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${CMAKE_SOURCE_DIR}/data/icons/tovadra.svg)
  list(APPEND _pngs ${_png})
endforeach()
add_custom_command(OUTPUT ${TOVA_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
  ${_commands}
  COMMAND ${TOVA_MAGICK} ${_pngs} ${TOVA_ICO}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/tovadra.svg
  COMMENT "The programs' icon")
add_custom_target(tova_windows_icon DEPENDS ${TOVA_ICO})

# tova_windows_resources(TARGET DESCRIPTION FILE): the icon and version information into TARGET.
function(tova_windows_resources target description file)
  set(TOVA_RC_DESCRIPTION "${description}")
  set(TOVA_RC_NAME "${target}")
  set(TOVA_RC_FILE "${file}")
  set(_rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${_rc} @ONLY)
  set_source_files_properties(${_rc} PROPERTIES OBJECT_DEPENDS ${TOVA_ICO})
  target_sources(${target} PRIVATE ${_rc})
  add_dependencies(${target} tova_windows_icon)
endfunction()
