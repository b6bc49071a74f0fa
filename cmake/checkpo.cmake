# The test po.template: makes the template from the sources into WORK and
# checks that po/quornel.pot holds every message of it, and that each
# po/<language>.po has every one translated, none fuzzy, and passes
# msgfmt --check. Run as a script:
#   cmake -DSOURCE=<source dir> -DWORK=<dir> "-DLANGUAGES=ja;..." -P checkpo.cmake
find_program(MSGCMP msgcmp REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)
file(MAKE_DIRECTORY ${WORK})
set(OUTPUT ${WORK}/quornel.pot)
include(${CMAKE_CURRENT_LIST_DIR}/potemplate.cmake)

set(fix "run tools/po.sh, translate what is new or fuzzy, and build")
execute_process(COMMAND ${MSGCMP} -N --use-untranslated ${SOURCE}/po/quornel.pot ${OUTPUT}
                RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(FATAL_ERROR "po/quornel.pot lacks messages of the sources (${fix}):\n${why}")
endif()
foreach(language IN LISTS LANGUAGES)
  set(po ${SOURCE}/po/${language}.po)
  execute_process(COMMAND ${MSGCMP} -N ${po} ${OUTPUT} RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "po/${language}.po lacks translations (${fix}):\n${why}")
  endif()
  execute_process(COMMAND ${MSGFMT} --check --statistics --output-file=/dev/null ${po}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE stats)
  if(failed OR stats MATCHES "fuzzy|untranslated")
    message(FATAL_ERROR "po/${language}.po: ${stats}${out}")
  endif()
  message(STATUS "po/${language}.po: ${stats}")
endforeach()
