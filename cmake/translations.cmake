# The translations of po/: one <language>.po per language that po/LINGUAS
# names, made from the template po/quornel.pot (tools/po.sh updates both).
#   Linux: each compiled by msgfmt into the build tree's
#     locale/<language>/LC_MESSAGES/quornel.mo, where the quornel beside it
#     finds it (posix/language.cc), and installed to
#     share/locale/<language>/LC_MESSAGES/quornel.mo.
#   Windows: all turned into one C++ table that quornel.exe carries
#     (cmake/pocatalogue.cmake, win32/language.cc), with Windows' words
#     where a po file names them (Japanese: フォルダー for ディレクトリ).
include(GNUInstallDirs)
file(STRINGS ${CMAKE_SOURCE_DIR}/po/LINGUAS QUORNEL_LANGUAGES REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" QUORNEL_LANGUAGES "${QUORNEL_LANGUAGES}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/LINGUAS)
set(pofiles "")
foreach(language IN LISTS QUORNEL_LANGUAGES)
  list(APPEND pofiles ${CMAKE_SOURCE_DIR}/po/${language}.po)
endforeach()

# The table of every catalogue, for quornel.exe, and on Linux for the unit
# test that holds it against msgfmt's catalogues.
set(QUORNEL_CATALOGUE_TABLE ${CMAKE_BINARY_DIR}/generated/quornel_catalogues.inc)
add_custom_command(OUTPUT ${QUORNEL_CATALOGUE_TABLE}
                   COMMAND ${CMAKE_COMMAND} -DPODIR=${CMAKE_SOURCE_DIR}/po
                           "-DLANGUAGES=${QUORNEL_LANGUAGES}" -DOUTPUT=${QUORNEL_CATALOGUE_TABLE}
                           -DWINDOWS=${WIN32}
                           -P ${CMAKE_SOURCE_DIR}/cmake/pocatalogue.cmake
                   DEPENDS ${pofiles} ${CMAKE_SOURCE_DIR}/cmake/pocatalogue.cmake
                           ${CMAKE_SOURCE_DIR}/cmake/polines.cmake
                   COMMENT "Making the table of the catalogues")
if(WIN32)
  target_sources(quornel_core PRIVATE ${QUORNEL_CATALOGUE_TABLE})
  target_include_directories(quornel_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
  set_property(SOURCE src/driver/words/win32/language.cc APPEND PROPERTY OBJECT_DEPENDS
               ${QUORNEL_CATALOGUE_TABLE})
  return()
endif()

find_program(QUORNEL_MSGFMT msgfmt REQUIRED)  # Debian: gettext
set_property(SOURCE src/driver/words/posix/language.cc APPEND PROPERTY COMPILE_DEFINITIONS
             QUORNEL_DATADIR="${CMAKE_INSTALL_DATADIR}")
set(catalogues "")
foreach(language IN LISTS QUORNEL_LANGUAGES)
  set(mo ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/quornel.mo)
  add_custom_command(OUTPUT ${mo}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES
                     COMMAND ${QUORNEL_MSGFMT} --check --output-file=${mo} ${CMAKE_SOURCE_DIR}/po/${language}.po
                     DEPENDS ${CMAKE_SOURCE_DIR}/po/${language}.po
                     COMMENT "Compiling the ${language} catalogue")
  list(APPEND catalogues ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
add_custom_target(quornel_catalogues ALL DEPENDS ${catalogues})
add_dependencies(quornel quornel_catalogues)  # a built quornel speaks at once

# Updates po/quornel.pot from the sources and merges it into every
# po/<language>.po: then translate what is new or fuzzy, and build.
add_custom_target(quornel-pot COMMAND ${CMAKE_SOURCE_DIR}/tools/po.sh
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} USES_TERMINAL)

if(QUORNEL_TESTS)
  # Every message of the sources is in the template and translated, none
  # fuzzy, in every language.
  add_test(NAME po.template
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/po
                   "-DLANGUAGES=${QUORNEL_LANGUAGES}" -P ${CMAKE_SOURCE_DIR}/cmake/checkpo.cmake)
  set_tests_properties(po.template PROPERTIES TIMEOUT 120)
  # The Japanese messages, manual page and readmes use the words of the
  # glossary at the head of po/ja.po (cmake/checkterms.cmake).
  add_test(NAME po.terms
           COMMAND ${CMAKE_COMMAND} -DPO=${CMAKE_SOURCE_DIR}/po/ja.po
                   "-DTEXTS=${CMAKE_SOURCE_DIR}/man/ja/man1/quornel.1.in;${CMAKE_SOURCE_DIR}/packaging/linux/README-ja.txt"
                   -DWINDOWS_TEXTS=${CMAKE_SOURCE_DIR}/packaging/windows/README-ja.txt
                   -P ${CMAKE_SOURCE_DIR}/cmake/checkterms.cmake)
  set_tests_properties(po.terms PROPERTIES TIMEOUT 60)
endif()
