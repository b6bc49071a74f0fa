# Installation and packages.
#   cmake --install <build dir> [--prefix <dir>] [--strip]
#   cpack --config <build dir>/CPackConfig.cmake
# On Linux the executable goes to bin/, the manual page to share/man/man1/
# (its Japanese translation to share/man/ja/man1/, the message catalogues
# to share/locale/, see cmake/translations.cmake)
# and the README (and README-ja.txt), the sample drawing and LICENSE to share/doc/quornel/
# (the directories of GNUInstallDirs), whatever the prefix. What only a
# Debian package holds, the Debian copyright file (the licence in Debian's
# form), changelog.Debian.gz and the lintian override, is the install
# component "debian", which a plain cmake --install leaves out; CPack
# installs it and the rest but LICENSE (component "licence": the .deb has
# the licence once, in copyright) and makes a .deb of them.
# A Windows build installs quornel.exe, README.txt and README-ja.txt for
# Windows users, a sample batch file, LICENSE.txt and examples/jwc_temp.txt
# side by side, with CR LF line ends, and CPack makes a .zip of them: one
# file to copy where the host calls it, and nothing else to install.
include(GNUInstallDirs)

set(QUORNEL_MAINTAINER "Quornel developers <maintainers@users.noreply.c-seed-269f7351.example>"
    CACHE STRING "Maintainer named in the packages and the Debian changelog")
set(QUORNEL_DEB_RELEASE 1 CACHE STRING "Debian revision of the .deb")
set(QUORNEL_DEB_VERSION ${PROJECT_VERSION}-${QUORNEL_DEB_RELEASE})

set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
if(WIN32)
  # Text files as Notepad and the command prompt want them: CR LF line ends
  # (cmd misreads a batch file with LF alone), and the Japanese readme in
  # UTF-8 with a byte-order mark, without which Notepad may take it for the
  # ANSI code page.
  configure_file(packaging/windows/README.txt ${pkgdir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The sample batch file speaks Japanese on a Japanese system, where cmd
  # reads it in code page 932: it is kept in UTF-8 here and shipped in
  # Shift-JIS (iconv: the C library's, on the machine that builds).
  configure_file(packaging/windows/quornel-sample.bat ${pkgdir}/quornel-sample.utf-8.bat @ONLY
                 NEWLINE_STYLE CRLF)
  find_program(QUORNEL_ICONV iconv REQUIRED)
  execute_process(COMMAND ${QUORNEL_ICONV} -f UTF-8 -t CP932
                  INPUT_FILE ${pkgdir}/quornel-sample.utf-8.bat OUTPUT_FILE ${pkgdir}/quornel-sample.bat
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "packaging/windows/quornel-sample.bat has a character that code page 932 lacks")
  endif()
  configure_file(LICENSE ${pkgdir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  file(READ packaging/windows/README-ja.txt japanese)
  string(ASCII 239 187 191 bom)  # U+FEFF in UTF-8
  file(CONFIGURE OUTPUT ${pkgdir}/README-ja.txt CONTENT "${bom}${japanese}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/windows/README-ja.txt)
  install(TARGETS quornel RUNTIME DESTINATION .)
  install(FILES ${pkgdir}/README.txt ${pkgdir}/README-ja.txt ${pkgdir}/quornel-sample.bat
                ${pkgdir}/LICENSE.txt DESTINATION .)
  install(FILES examples/jwc_temp.txt DESTINATION examples)
else()
  # The .comment section holds the versions of the compilers that made the
  # objects, which nothing reads; Debian takes it out of its packages'
  # binaries, and so does the build here (objcopy: the linker cannot).
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET quornel POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:quornel>
                       VERBATIM)
  endif()
  install(TARGETS quornel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page carries the version and names the documentation
  # directory, which depends on the prefix: it is made again when it is
  # installed (cmake/installpage.cmake), for the prefix of that install.
  # The copy made here, for the configured prefix, is the one the page
  # test formats.
  set(QUORNEL_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
  # The Japanese page, man/ja/man1/quornel.1.in, is made and installed
  # the same way, to share/man/ja/man1.
  configure_file(man/quornel.1.in ${CMAKE_BINARY_DIR}/man/quornel.1 @ONLY)
  configure_file(man/ja/man1/quornel.1.in ${CMAKE_BINARY_DIR}/man/ja/man1/quornel.1 @ONLY)
  find_program(QUORNEL_GZIP gzip REQUIRED)
  foreach(language "" ja)
    if(language)
      set(source man/${language}/man1/quornel.1.in)
    else()
      set(source man/quornel.1.in)
    endif()
    install(CODE "set(QUORNEL_PAGE_SOURCE \"${CMAKE_SOURCE_DIR}/${source}\")
      set(QUORNEL_PAGE_LANGUAGE \"${language}\")
      set(QUORNEL_PAGE_WORK \"${CMAKE_BINARY_DIR}/man/installed/${language}\")
      set(QUORNEL_GZIP \"${QUORNEL_GZIP}\")
      set(QUORNEL_VERSION \"${PROJECT_VERSION}\")
      set(QUORNEL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
      set(QUORNEL_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
      include(\"${CMAKE_SOURCE_DIR}/cmake/installpage.cmake\")")
  endforeach()
  # The Japanese readme beside the English one: how to run quornel here,
  # in the locale's encoding, and what keeps the drawing safe (UTF-8, line
  # ends as on this system).
  configure_file(packaging/linux/README-ja.txt ${pkgdir}/README-ja.txt @ONLY)
  install(FILES README.md ${pkgdir}/README-ja.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The README's account of how the drawing is kept safe, in full.
  install(FILES docs/SAFETY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # LICENSE of its own component, which a plain install puts beside the
  # README (where the other platforms have it) and the .deb leaves out:
  # there the copyright file holds the licence, once, as Debian wants.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  install(FILES examples/jwc_temp.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # The Debian package's own files.
  configure_file(packaging/debian/changelog.in ${pkgdir}/changelog.Debian @ONLY)
  # The Debian copyright file holds LICENSE as its licence text: each line
  # indented by one blank, an empty line written as " .".
  file(READ LICENSE licence)
  string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " QUORNEL_LICENSE_BODY " ${licence}")
  configure_file(packaging/debian/copyright.in ${pkgdir}/copyright @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  # Compressed as Debian has it (gzip -n: no name or time stamp inside).
  add_custom_command(OUTPUT ${pkgdir}/changelog.Debian.gz
                     COMMAND ${QUORNEL_GZIP} -9nkf ${pkgdir}/changelog.Debian
                     DEPENDS ${pkgdir}/changelog.Debian
                     COMMENT "Compressing changelog.Debian")
  add_custom_target(quornel_changelog ALL DEPENDS ${pkgdir}/changelog.Debian.gz)
  install(FILES ${pkgdir}/copyright ${pkgdir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  # lintian's notes that do not apply, each with its reason (see README.md).
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME quornel COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME quornel)
set(CPACK_PACKAGE_VENDOR "Quornel")
set(CPACK_PACKAGE_CONTACT "${QUORNEL_MAINTAINER}")
# Debian's rules: a synopsis under 80 characters that is no sentence, and
# lines of at most 80 characters after the blank that the control file
# puts before each.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rewrites every text of a CAD exchange file, keeping each text in place")
set(CPACK_PACKAGE_DESCRIPTION
    "Quornel is an external command of a CAD program. It gives every text
record of the Shift-JIS exchange file jwc_temp.txt in the current directory
one and the same new text, and moves each text's anchor so that its start,
its middle or its end stays where the old text's was. The exchange file is
replaced in one step, or on any failure left exactly as it was.")
set(CPACK_STRIP_FILES ON)
# The same bytes from every build of one commit: the times of
# SOURCE_DATE_EPOCH (cmake/cpackproject.cmake.in), directories 755 whatever
# the builder's umask (cmake/beforepackage.cmake), the .deb's outer archive
# and the .zip made again with fixed modes, the .zip in a fixed order, and
# SHA256SUMS beside the packages (cmake/afterpackage.cmake). The entries of
# the .deb's inner archives CPack sorts itself and gives to root.
find_package(Git QUIET)
configure_file(cmake/cpackproject.cmake.in ${CMAKE_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/beforepackage.cmake)
find_program(QUORNEL_ZIP zip)
set(CPACK_QUORNEL_ZIP ${QUORNEL_ZIP})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/afterpackage.cmake)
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
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORNEL_DEB_RELEASE})  # changelog.Debian.gz, not a native package
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # What a plain install puts in place but LICENSE (the rules that name no
  # component), and the component "debian".
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};quornel;Unspecified;/"
                                   "${CMAKE_BINARY_DIR};quornel;debian;/")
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
                   -DSOURCE=${CMAKE_SOURCE_DIR} -DVERSION=${QUORNEL_DEB_VERSION} -DKIND=deb
                   "-DMAINTAINER=${QUORNEL_MAINTAINER}" -DREADELF=${CMAKE_READELF}
                   -DHARDENED=${QUORNEL_HARDENED}
                   -P ${CMAKE_SOURCE_DIR}/cmake/checkpackage.cmake)
  # Without lintian the package test is skipped, except in CI (CI set in
  # the environment), where it fails.
  set_tests_properties(package PROPERTIES LABELS "package;slow" RUN_SERIAL ON TIMEOUT 600
                       SKIP_REGULAR_EXPRESSION "lintian is not installed: skipped")
  # The same .deb from a second build of the same sources elsewhere
  # (optimised builds; a sanitizer's makes no package to ship).
  if(CMAKE_BUILD_TYPE STREQUAL Release AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    quornel_reproducible_test(package.reproducible deb)  # cmake/Reproducible.cmake
  endif()
  # The protections that quornel's own objects carry (cmake/Hardening.cmake).
  if(QUORNEL_HARDENED)
    add_test(NAME hardening
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:quornel_core> -DNM=${CMAKE_NM}
                     -DREADELF=${CMAKE_READELF} -DCFPROTECTION=${QUORNEL_HAS_fcf_protection}
                     -P ${CMAKE_SOURCE_DIR}/cmake/checkhardening.cmake)
    set_tests_properties(hardening PROPERTIES LABELS package TIMEOUT 60)
  endif()
  # cmake --install to a prefix puts there what a plain install holds
  # and nothing of the Debian package's own.
  add_test(NAME install
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_BINARY_DIR}/install-test
                   -DVERSION=${PROJECT_VERSION} -DBINDIR=${CMAKE_INSTALL_BINDIR}
                   -DMANDIR=${CMAKE_INSTALL_MANDIR} -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
                   -DLOCALEDIR=${CMAKE_INSTALL_LOCALEDIR}
                   -P ${CMAKE_SOURCE_DIR}/cmake/checkinstall.cmake)
  set_tests_properties(install PROPERTIES LABELS "package;slow" RUN_SERIAL ON TIMEOUT 300)
  # The page must format without a warning (groff: Debian's groff-base).
  add_test(NAME man.page
           COMMAND sh -c "groff -man -ww -z -Tutf8 \"$1\" 2>&1 | (! grep .)" sh
                   ${CMAKE_BINARY_DIR}/man/quornel.1)
  set_tests_properties(man.page PROPERTIES TIMEOUT 60)
  # The Japanese page too, read as UTF-8 (groff -k: preconv) and set as
  # man formats a Japanese page: with ja.tmac (-mja), which lets a line
  # break between any two Japanese characters.
  add_test(NAME man.page.ja
           COMMAND sh -c "groff -k -mja -man -ww -z -Tutf8 \"$1\" 2>&1 | (! grep .)" sh
                   ${CMAKE_BINARY_DIR}/man/ja/man1/quornel.1)
  set_tests_properties(man.page.ja PROPERTIES TIMEOUT 60)
  # Japanese puts no blank between words: where the page leaves one between
  # two Japanese characters (an input line end inside a sentence becomes
  # one), a phrase reads as broken. The lines that have one are shown.
  set(japanese "[\\x{3000}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]")
  add_test(NAME man.page.ja.blanks
           COMMAND sh -c "groff -k -mja -man -Tutf8 -P-cbou \"$1\" | (! grep -nP \"$2 +$2\")" sh
                   ${CMAKE_BINARY_DIR}/man/ja/man1/quornel.1 ${japanese})
  set_tests_properties(man.page.ja.blanks PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8 TIMEOUT 60)
endif()
