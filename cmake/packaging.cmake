# Installation and packages.
#   cmake --install <build dir> [--prefix <dir>] [--strip]
#   cpack --config <build dir>/CPackConfig.cmake
# On Linux the executable goes to bin/, the manual page to share/man/man1/
# and the README with the sample drawing to share/doc/quornel/; CPack makes
# a .deb of that. A Windows build installs quornel.exe, README.md and
# examples/jwc_temp.txt side by side, and CPack makes a .zip of them: one
# file to copy where the host calls it, and nothing else to install.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS quornel RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES examples/jwc_temp.txt DESTINATION examples)
else()
  install(TARGETS quornel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The page carries the version; installed compressed, as Debian has it.
  configure_file(man/quornel.1 ${CMAKE_BINARY_DIR}/man/quornel.1 @ONLY)
  find_program(QUORNEL_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/quornel.1.gz
                     COMMAND ${QUORNEL_GZIP} -9nkf ${CMAKE_BINARY_DIR}/man/quornel.1
                     DEPENDS ${CMAKE_BINARY_DIR}/man/quornel.1
                     COMMENT "Compressing the manual page")
  add_custom_target(quornel_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/quornel.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/quornel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/jwc_temp.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME quornel)
set(CPACK_PACKAGE_VENDOR "Quornel")
set(CPACK_PACKAGE_CONTACT "Quornel maintainers <maintainers@users.noreply.c-seed-269f7351.example>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "gives every text of a CAD exchange file one new text, keeping each text in place")
set(CPACK_PACKAGE_DESCRIPTION
    "An external command of a CAD program: rewrites the text records of the Shift-JIS
exchange file jwc_temp.txt in the current directory with one new text, and moves
each text's anchor so that its start, middle or end stays in place. The exchange
file is replaced in one step, or on any failure left exactly as it was.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Dependencies as dpkg-shlibdeps finds them (Debian's dpkg-dev), or the
  # libraries a g++ build links.
  find_program(QUORNEL_SHLIBDEPS dpkg-shlibdeps)
  if(QUORNEL_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

include(CPack)

# The package a build makes, unpacked and checked (a Windows build's in
# tests/windows), and the manual page.
if(QUORNEL_TESTS AND NOT WIN32)
  add_test(NAME package
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake -DWORK=${CMAKE_BINARY_DIR}/package-test
                   -DSOURCE=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION} -DKIND=deb
                   -P ${CMAKE_SOURCE_DIR}/cmake/checkpackage.cmake)
  set_tests_properties(package PROPERTIES LABELS package RUN_SERIAL ON TIMEOUT 300)
  # The page must format without a warning (groff: Debian's groff-base).
  add_test(NAME man.page
           COMMAND sh -c "groff -man -ww -z -Tutf8 \"$1\" 2>&1 | (! grep .)" sh
                   ${CMAKE_BINARY_DIR}/man/quornel.1)
  set_tests_properties(man.page PROPERTIES TIMEOUT 60)
endif()
