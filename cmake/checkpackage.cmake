# Makes the package of a build with CPack, unpacks it and checks what it
# holds: exactly the files a user needs, the sample drawing byte for byte,
# the licence; for a .deb the control fields, the manual page with its
# version, the binary's protections and lintian's verdict (no error, no
# warning, no note on protections, sections or licence files); for a .zip CR LF
# text files (the Japanese readme in UTF-8 with a byte-order mark, the
# others ASCII) and an executable that imports nothing beyond Windows' own
# DLLs; SHA256SUMS beside it. Lists the files of the package.
#   cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DWORK=<dir>
#         -DSOURCE=<source dir> -DVERSION=<package version> -DKIND=deb|zip
#         [-DMAINTAINER=<maintainer of the .deb> -DREADELF=<readelf> -DHARDENED=ON|OFF]
#         [-DTOP=<top directory of the zip> -DOBJDUMP=<objdump> -DFORMAT=<pe format>]
#         -P checkpackage.cmake
# Without lintian the .deb check ends with "lintian is not installed:
# skipped" after everything else passed, or fails when CI is set in the
# environment.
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
  execute_process(COMMAND dpkg-deb -f ${packages} Package Version Maintainer
                  OUTPUT_VARIABLE control)
  if(failed OR NOT control STREQUAL "Package: quornel\nVersion: ${VERSION}\nMaintainer: ${MAINTAINER}\n")
    message(FATAL_ERROR "not the quornel ${VERSION} package of ${MAINTAINER}:\n${control}")
  endif()
  set(doc usr/share/doc/quornel)
  set(want usr/bin/quornel usr/share/man/man1/quornel.1.gz ${doc}/README.md ${doc}/README-ja.txt
      ${doc}/SAFETY.md ${doc}/examples/jwc_temp.txt ${doc}/copyright ${doc}/changelog.Debian.gz usr/share/lintian/overrides/quornel
      usr/share/man/ja/man1/quornel.1.gz usr/share/locale/ja/LC_MESSAGES/quornel.mo)
  set(sample ${doc}/examples/jwc_temp.txt)
  set(licence ${doc}/copyright)
  # No .comment section; and, in a build that has every protection of
  # cmake/Hardening.cmake, those as the loader sees them: a
  # position-independent executable, every symbol bound at start-up
  # (BIND_NOW) and its tables then read-only (GNU_RELRO): full RELRO; the
  # stack protector and the checked copies of the C library linked.
  # lintian checks much of it too, where it is installed.
  set(binary ${WORK}/root/usr/bin/quornel)
  execute_process(COMMAND ${READELF} -W --file-header --dynamic --program-headers --section-headers
                          --dyn-syms ${binary}
                  OUTPUT_VARIABLE elf RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} cannot read ${binary}")
  endif()
  if(elf MATCHES "] \\.comment ")
    message(FATAL_ERROR "${binary} keeps its .comment section")
  endif()
  if(HARDENED)
    foreach(need "Type: +DYN " "\\(FLAGS\\) +BIND_NOW" "FLAGS_1\\) +Flags: [^\n]*NOW" " GNU_RELRO "
                 " __stack_chk_fail" " __[a-z]+_chk@")
      if(NOT elf MATCHES "${need}")
        message(FATAL_ERROR "${binary} lacks a protection: nothing in readelf matches \"${need}\"")
      endif()
    endforeach()
  endif()
  execute_process(COMMAND gzip -dc ${WORK}/root/${doc}/changelog.Debian.gz OUTPUT_VARIABLE changes)
  if(NOT changes MATCHES "^quornel \\(${VERSION}\\) ")
    message(FATAL_ERROR "the changelog does not start with version ${VERSION}")
  endif()
  # The English page and its Japanese translation.
  foreach(man man1 ja/man1)
    execute_process(COMMAND gzip -dc ${WORK}/root/usr/share/man/${man}/quornel.1.gz OUTPUT_VARIABLE page)
    string(REGEX REPLACE "-[0-9]+$" "" upstream ${VERSION})  # without the Debian revision
    if(NOT page MATCHES "^\\.TH QUORNEL 1 [^\n]* \"quornel ${upstream}\"")
      message(FATAL_ERROR "the manual page ${man}/quornel.1 has no proper title line")
    endif()
    # The page names the package's documentation directory: not the prefix
    # of the build that made it, nor the directory CPack staged it in.
    string(REGEX MATCHALL "[^ \n]*/doc/quornel[^ \n]*" paths "${page}")
    foreach(path IN LISTS paths)
      if(NOT path MATCHES "^/${doc}/")
        message(FATAL_ERROR "the manual page ${man}/quornel.1 names ${path}, not a path in /${doc}/")
      endif()
    endforeach()
    if(NOT paths)
      message(FATAL_ERROR "the manual page ${man}/quornel.1 names no documentation directory")
    endif()
  endforeach()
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
  set(want ${TOP}/quornel.exe ${TOP}/README.txt ${TOP}/README-ja.txt ${TOP}/quornel-sample.bat
      ${TOP}/LICENSE.txt ${TOP}/examples/jwc_temp.txt)
  set(sample ${TOP}/examples/jwc_temp.txt)
  set(licence ${TOP}/LICENSE.txt)
  # Notepad's line ends: CR LF and nothing else. (file(READ) as text drops
  # the CRs, so the bytes are looked at in hex, a blank after each.)
  foreach(text README.txt README-ja.txt quornel-sample.bat LICENSE.txt)
    file(READ ${WORK}/root/${TOP}/${text} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    string(REPLACE "0d 0a " "" rest "${bytes}")
    if(rest STREQUAL bytes OR rest MATCHES "(^| )0[ad] ")
      message(FATAL_ERROR "${text} in the package has line ends other than CR LF")
    endif()
    # UTF-8 with a byte-order mark (so that Notepad reads it as UTF-8) for
    # the Japanese readme, which then holds Japanese; Shift-JIS for the
    # batch file, which cmd reads in the console's code page (932 on a
    # Japanese system, where it speaks Japanese); plain ASCII for the
    # others, which read the same in every code page.
    if(text STREQUAL README-ja.txt)
      if(NOT bytes MATCHES "^ef bb bf " OR NOT bytes MATCHES " e3 ")
        message(FATAL_ERROR "${text} in the package is no Japanese text in UTF-8 with a byte-order mark")
      endif()
    elseif(text STREQUAL quornel-sample.bat)
      execute_process(COMMAND iconv -f CP932 -t UTF-8 INPUT_FILE ${WORK}/root/${TOP}/${text}
                      OUTPUT_VARIABLE said RESULT_VARIABLE failed ERROR_QUIET)
      if(failed OR NOT said MATCHES "書き換えました" OR bytes MATCHES "^ef bb bf ")
        message(FATAL_ERROR "${text} in the package is no Japanese text in Shift-JIS")
      endif()
    elseif(bytes MATCHES "(^| )[89a-f].")
      message(FATAL_ERROR "${text} in the package holds bytes beyond ASCII")
    endif()
  endforeach()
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
# The licence: every line of LICENSE after its copyright line, in order.
file(STRINGS ${SOURCE}/LICENSE terms REGEX "[a-z]")
list(FILTER terms EXCLUDE REGEX "^(MIT License|Copyright )")
list(APPEND terms "2026 the Quornel developers")
file(READ ${WORK}/root/${licence} packedlicence)
string(REPLACE "\r\n" "\n" packedlicence "${packedlicence}")
foreach(line IN LISTS terms)
  string(FIND "${packedlicence}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${licence} lacks the licence line\n  ${line}")
  endif()
endforeach()

if(KIND STREQUAL zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DEXE=${WORK}/root/${TOP}/quornel.exe
                          -DFORMAT=${FORMAT} -P ${CMAKE_CURRENT_LIST_DIR}/checkimports.cmake
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the packaged quornel.exe fails the import check")
  endif()
endif()
# SHA256SUMS beside the package: its line, and for a .zip the line of the
# quornel.exe inside, under the folder it unpacks to, each with the sum of
# the file, in the form sha256sum writes.
get_filename_component(name ${packages} NAME)
file(SHA256 ${packages} sum)
set(sums "${sum}  ${name}\n")
if(KIND STREQUAL zip)
  file(SHA256 ${WORK}/root/${TOP}/quornel.exe sum)
  string(APPEND sums "${sum}  ${TOP}/quornel.exe\n")
endif()
if(NOT EXISTS ${WORK}/SHA256SUMS)
  message(FATAL_ERROR "no SHA256SUMS beside ${packages}")
endif()
file(READ ${WORK}/SHA256SUMS listed)
if(NOT listed STREQUAL sums)
  message(FATAL_ERROR "SHA256SUMS holds\n${listed}instead of\n${sums}")
endif()

string(REPLACE ";" "\n  " listed "${got}")
message(STATUS "holds\n  ${listed}")

if(KIND STREQUAL deb)
  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    if(DEFINED ENV{CI})
      message(FATAL_ERROR "lintian is not installed; CI must check the .deb with it")
    endif()
    message(STATUS "lintian is not installed: skipped")
    return()
  endif()
  # Errors and warnings fail; the notes below them (I: and the pedantic
  # P:) are shown, and those about the binary's protections, its needless
  # sections and a second licence file fail too. (With --show-overrides
  # this lintian fails on the overridden tags too.)
  execute_process(COMMAND ${LINTIAN} --display-info --pedantic --fail-on error,warning ${packages}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE report ERROR_VARIABLE report)
  message(STATUS "lintian:\n${report}")
  if(failed)
    message(FATAL_ERROR "lintian finds errors or warnings in ${packages}")
  endif()
  set(noted "binary-has-unneeded-section|extra-license-file")
  if(HARDENED)
    string(APPEND noted "|hardening-[a-z-]+")
  endif()
  string(REGEX MATCHALL "[IP]: quornel[^:]*: (${noted})" notes "${report}")
  if(notes)
    message(FATAL_ERROR "lintian's notes on ${packages}:\n  ${notes}")
  endif()
endif()
