# Makes the package of a build with CPack, unpacks it and checks what it
# holds: exactly the files a user needs, the sample drawing byte for byte,
# the manual page with its version (.deb), and an executable that imports
# nothing beyond Windows' own DLLs (.zip).
#   cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DWORK=<dir>
#         -DSOURCE=<source dir> -DVERSION=<x.y.z> -DKIND=deb|zip
#         [-DTOP=<top directory of the zip> -DOBJDUMP=<objdump> -DFORMAT=<pe format>]
#         -P checkpackage.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root)
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${WORK} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB packages ${WORK}/*.${KIND})
list(LENGTH packages n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .${KIND} in ${WORK}, found: ${packages}")
endif()
message(STATUS "package ${packages}")

if(KIND STREQUAL deb)
  execute_process(COMMAND dpkg-deb -x ${packages} ${WORK}/root RESULT_VARIABLE failed)
  execute_process(COMMAND dpkg-deb -f ${packages} Package Version OUTPUT_VARIABLE control)
  if(failed OR NOT control MATCHES "Package: quornel\nVersion: ${VERSION}\n")
    message(FATAL_ERROR "not a quornel ${VERSION} package:\n${control}")
  endif()
  set(doc usr/share/doc/quornel)
  set(want usr/bin/quornel usr/share/man/man1/quornel.1.gz ${doc}/README.md ${doc}/examples/jwc_temp.txt)
  set(sample ${doc}/examples/jwc_temp.txt)
  execute_process(COMMAND gzip -dc ${WORK}/root/usr/share/man/man1/quornel.1.gz OUTPUT_VARIABLE page)
  if(NOT page MATCHES "^\\.TH QUORNEL 1 [^\n]* \"quornel ${VERSION}\"")
    message(FATAL_ERROR "the manual page has no proper title line")
  endif()
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${packages} WORKING_DIRECTORY ${WORK}/root
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${packages}")
  endif()
  get_filename_component(name ${packages} NAME_WLE)
  if(NOT name STREQUAL TOP)
    message(FATAL_ERROR "the package is ${name}.zip, not ${TOP}.zip")
  endif()
  set(want ${TOP}/quornel.exe ${TOP}/README.md ${TOP}/examples/jwc_temp.txt)
  set(sample ${TOP}/examples/jwc_temp.txt)
endif()

file(GLOB_RECURSE got RELATIVE ${WORK}/root ${WORK}/root/*)
list(SORT got)
list(SORT want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "the package holds\n  ${got}\ninstead of\n  ${want}")
endif()
file(SHA256 ${WORK}/root/${sample} packed)
file(SHA256 ${SOURCE}/examples/jwc_temp.txt shipped)
if(NOT packed STREQUAL shipped)
  message(FATAL_ERROR "the packaged sample differs from examples/jwc_temp.txt")
endif()

if(KIND STREQUAL zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${WORK}/root/${TOP}/quornel.exe
                          -DFORMAT=${FORMAT} -P ${CMAKE_CURRENT_LIST_DIR}/checkimports.cmake
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the packaged quornel.exe fails the import check")
  endif()
endif()
message(STATUS "holds ${got}")
