# lrelease TS -> QM, failing when the catalogue has an entry without its English text: a
# Japanese text would otherwise show on an English desktop.
# Ninja makes an output's folder itself; Make does not.
get_filename_component(qm_dir ${QM} DIRECTORY)
file(MAKE_DIRECTORY ${qm_dir})
execute_process(COMMAND ${LRELEASE} ${TS} -qm ${QM} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lrelease failed: ${out}${err}")
endif()
if(out MATCHES "([0-9]+) unfinished" AND NOT CMAKE_MATCH_1 EQUAL 0)
  file(REMOVE ${QM})
  message(FATAL_ERROR "${TS}: ${CMAKE_MATCH_1} entries have no English text yet\n${out}")
endif()
if(out MATCHES "Ignored ([0-9]+) untranslated")
  file(REMOVE ${QM})
  message(FATAL_ERROR "${TS}: ${CMAKE_MATCH_1} entries have no English text yet\n${out}")
endif()
