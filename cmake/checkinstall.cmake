# Installs a build as a user would, with cmake --install, and checks what
# lands there: exactly the files of a plain install, in the directories of
# GNUInstallDirs under the prefix, none of the files only the Debian package
# holds (install component "debian"), a quornel that runs, and a manual page
# that names the documentation directory of that prefix. Twice: to a prefix
# of its own, and to a prefix that exists only under DESTDIR, the way a
# packager stages an install (and CPack makes the .deb).
#   cmake -DBUILD=<build dir> -DWORK=<dir> -DVERSION=<version>
#         -DBINDIR=<bin dir> -DMANDIR=<man dir> -DDOCDIR=<doc dir> -DLOCALEDIR=<locale dir>
#         -P checkinstall.cmake
# The four directories are GNUInstallDirs' own, relative to the prefix.
file(REMOVE_RECURSE ${WORK})

# Installs to PREFIX under the directory ROOT (DESTDIR when ROOT is not
# empty) and checks the result.
function(check_install root prefix)
  if(root STREQUAL "")
    set(env)
  else()
    set(env DESTDIR=${root})
  endif()
  string(JOIN " with " how ${prefix} ${env})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(failed)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed:\n${log}")
  endif()
  set(top ${root}${prefix})
  file(RELATIVE_PATH at ${WORK} ${top})
  set(doc ${DOCDIR})
  set(want ${at}/${BINDIR}/quornel ${at}/${MANDIR}/man1/quornel.1.gz ${at}/${doc}/README.md ${at}/${doc}/SAFETY.md
      ${at}/${doc}/README-ja.txt ${at}/${doc}/LICENSE ${at}/${doc}/examples/jwc_temp.txt ${at}/${MANDIR}/ja/man1/quornel.1.gz
      ${at}/${LOCALEDIR}/ja/LC_MESSAGES/quornel.mo)
  file(GLOB_RECURSE got RELATIVE ${WORK} ${WORK}/*)
  list(SORT got)
  list(SORT want)
  if(NOT got STREQUAL want)
    string(REPLACE ";" "\n  " got "${got}")
    string(REPLACE ";" "\n  " want "${want}")
    message(FATAL_ERROR "cmake --install --prefix ${prefix} installed\n  ${got}\ninstead of\n  ${want}")
  endif()

  execute_process(COMMAND ${top}/${BINDIR}/quornel --version OUTPUT_VARIABLE said RESULT_VARIABLE failed)
  string(REGEX MATCH "^[^\n]*\n" first "${said}")
  if(failed OR NOT first STREQUAL "quornel ${VERSION}\n")
    message(FATAL_ERROR "the installed quornel --version says: ${said}")
  endif()

  # The installed quornel finds its catalogue in the prefix: under a
  # Japanese locale (where it is installed) it speaks Japanese.
  execute_process(COMMAND locale -a OUTPUT_VARIABLE locales)
  if(locales MATCHES "ja_JP\\.utf-?8")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LC_ALL --unset=LANGUAGE --unset=QUORNEL_LANG
                            LC_MESSAGES=ja_JP.UTF-8 LANG=ja_JP.UTF-8 ${top}/${BINDIR}/quornel --version
                    OUTPUT_VARIABLE said)
    if(NOT said MATCHES "MIT ライセンス")
      message(FATAL_ERROR "the installed quornel under ja_JP.UTF-8 says: ${said}")
    endif()
  endif()

  # Every path of the page into the documentation directory is that of
  # the prefix: neither another prefix nor the staging directory.
  execute_process(COMMAND gzip -dc ${top}/${MANDIR}/man1/quornel.1.gz OUTPUT_VARIABLE page)
  string(REGEX MATCHALL "[^ \n]*/doc/quornel[^ \n]*" paths "${page}")
  if(NOT paths)
    message(FATAL_ERROR "the installed manual page names no documentation directory")
  endif()
  foreach(path IN LISTS paths)
    string(FIND "${path}" "${prefix}/${doc}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "installed to ${prefix}, the manual page names ${path}")
    endif()
  endforeach()
  string(REPLACE ";" "\n  " listed "${got}")
  message(STATUS "installed to ${how}, in ${WORK}:\n  ${listed}")
  file(REMOVE_RECURSE ${WORK})
endfunction()

check_install("" ${WORK}/prefix)
check_install(${WORK}/stage /opt/quornel)
