# Formats each built manual page as man does on a UTF-8 terminal, with every groff warning on,
# and fails on any warning. Run by ctest: cmake -DGROFF=... -DPAGES=a;b -P checkpages.cmake
set(failed "")
foreach(page IN LISTS PAGES)
  if(NOT EXISTS ${page})
    string(APPEND failed "${page}: not built\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                          ${GROFF} -ww -k -Tutf8 -man ${page}
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
    string(APPEND failed "${page} (exit ${rc}):\n${warnings}\n")
  endif()
endforeach()
if(NOT failed STREQUAL "")
  message(FATAL_ERROR "manual pages with warnings:\n${failed}")
endif()
message(STATUS "every page formats cleanly: ${PAGES}")
