# Checks that quornel's own code, the library the executable links, was
# compiled with the protections of cmake/Hardening.cmake that leave a mark
# in each object: the stack protector (a call of __stack_chk_fail wherever
# a canary is checked) and, where the compiler has it, the control-flow
# marks (the note "x86 feature: IBT, SHSTK" in every object). The
# executable alone cannot show these: the C++ runtime linked into it calls
# __stack_chk_fail whatever flags quornel's own code had, and one object of
# the runtime without the marks takes the note off the whole executable.
#   cmake -DLIBRARY=<libquornel_core.a> -DNM=<nm> -DREADELF=<readelf>
#         -DCFPROTECTION=ON|OFF -P checkhardening.cmake
execute_process(COMMAND ${NM} -A ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
if(NOT symbols MATCHES " U __stack_chk_fail\n")
  message(FATAL_ERROR "no object of ${LIBRARY} checks a stack canary: no -fstack-protector-strong")
endif()

if(CFPROTECTION)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} -n ${LIBRARY}
                  OUTPUT_VARIABLE notes RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} cannot read ${LIBRARY}")
  endif()
  # Each object's notes follow its "File:" line.
  string(REPLACE "\nFile: " "\n;File: " objects "${notes}")
  foreach(object IN LISTS objects)
    if(object MATCHES "^File: ([^\n]*)" AND NOT object MATCHES "x86 feature: IBT, SHSTK")
      message(FATAL_ERROR "${CMAKE_MATCH_1} has no control-flow marks: no -fcf-protection")
    endif()
  endforeach()
endif()
