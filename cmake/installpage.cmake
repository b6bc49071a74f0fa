# Makes a manual page for the prefix being installed to and installs it
# to its man1 directory (of its language), compressed as Debian has it (gzip -n: no name or
# time stamp inside). The page names the documentation directory, where
# the README and the sample drawing are, so it is made at install time:
# CMAKE_INSTALL_PREFIX is then the prefix the files will have on the
# machine (the .deb's /usr under CPack, --prefix by hand), with DESTDIR, as
# everywhere in an install, apart from it. Included by the install script
# (see cmake/packaging.cmake), which sets before:
#   QUORNEL_PAGE_SOURCE  man/quornel.1.in, or a translation (man/ja/man1/quornel.1.in)
#   QUORNEL_PAGE_LANGUAGE  "" for the English page, else its language ("ja"):
#                        installed to <mandir>/<language>/man1, where man
#                        looks under that language's locale
#   QUORNEL_PAGE_WORK    a directory of the build for the page made here
#   QUORNEL_GZIP         gzip
#   QUORNEL_VERSION      the version the page carries
#   QUORNEL_DOCDIR, QUORNEL_MANDIR   GNUInstallDirs' DOCDIR and MANDIR,
#                        relative to the prefix or absolute
foreach(dir QUORNEL_DOCDIR QUORNEL_MANDIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(PROJECT_VERSION ${QUORNEL_VERSION})
file(REMOVE_RECURSE ${QUORNEL_PAGE_WORK})
configure_file(${QUORNEL_PAGE_SOURCE} ${QUORNEL_PAGE_WORK}/quornel.1 @ONLY)
execute_process(COMMAND ${QUORNEL_GZIP} -9n ${QUORNEL_PAGE_WORK}/quornel.1 RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress the manual page ${QUORNEL_PAGE_WORK}/quornel.1")
endif()
if(QUORNEL_PAGE_LANGUAGE)
  set(QUORNEL_MANDIR ${QUORNEL_MANDIR}/${QUORNEL_PAGE_LANGUAGE})
endif()
file(INSTALL ${QUORNEL_PAGE_WORK}/quornel.1.gz DESTINATION ${QUORNEL_MANDIR}/man1)
