# Turns the translations po/<language>.po into C++ tables, for a build
# whose executable carries its catalogues (Windows: no .mo files beside
# quornel.exe, and no gettext). Run as a script:
#   cmake -DPODIR=<po dir> "-DLANGUAGES=ja;..." -DOUTPUT=<file.inc> [-DWINDOWS=ON] -P pocatalogue.cmake
# A po file's strings are C string literals already (the same escapes), and
# the build's source and execution character sets are both UTF-8, so each
# msgid and msgstr goes into the table as its quoted pieces stand. Left out:
# the header entry, untranslated messages, fuzzy ones (a guess that nobody
# has checked) and obsolete ones ("#~").
#
# WINDOWS: the table is quornel.exe's, and a language may name words that
# Windows users know by another name: a line
#   # Windows では: <word> → <instead>
# at the head of its po file (Japanese: ディレクトリ, the C library's word
# on Linux, is フォルダー on Windows). Each translation is then written as
# one literal, its pieces joined, so that a word the po file wrapped over
# two lines is found whole.

include(${CMAKE_CURRENT_LIST_DIR}/polines.cmake)  # readlines(), restore()

set(tables "")
set(index "")
foreach(language IN LISTS LANGUAGES)
  readlines("${PODIR}/${language}.po" lines)
  list(APPEND lines "")  # the last entry ends as every other

  string(MAKE_C_IDENTIFIER "${language}" id)
  set(words "")
  if(WINDOWS)
    foreach(line IN LISTS lines)
      if(line MATCHES "^# Windows では: +([^ ]+) +→ +([^ ]+)$")
        list(APPEND words "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()
  set(body "")
  set(count 0)
  set(keyword "")
  set(fuzzy FALSE)
  foreach(line IN LISTS lines)
    restore("${line}" line)
    set(word "")
    set(quoted "")
    if(line MATCHES "^(msgctxt|msgid|msgid_plural|msgstr|msgstr\\[[0-9]\\]) +(\".*\")[ \t]*$")
      set(word "${CMAKE_MATCH_1}")
      set(quoted "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^(\".*\")[ \t]*$")
      set(quoted "${CMAKE_MATCH_1}")
    endif()

    if(line STREQUAL "")
      # The end of an entry: into the table when it is a real, checked one.
      if(NOT keyword STREQUAL "" AND NOT fuzzy AND NOT "${e_msgid}" STREQUAL "\"\"")
        set(one "${e_msgstr}")
        if(DEFINED e_msgid_plural)
          set(one "${e_msgstr_0}")
        endif()
        if(NOT one STREQUAL "" AND NOT one STREQUAL "\"\"")
          set(key "${e_msgid}")
          if(DEFINED e_msgctxt)
            set(key "${e_msgctxt} \"\\004\" ${e_msgid}")
          endif()
          set(other "nullptr")
          if(DEFINED e_msgid_plural)
            set(other "${e_msgstr_1}")
            if(other STREQUAL "")
              set(other "${one}")
            endif()
          endif()
          if(words)
            set(one "\"${i_msgstr}\"")
            if(DEFINED e_msgid_plural)
              set(one "\"${i_msgstr_0}\"")
              set(other "\"${i_msgstr_1}\"")
              if(NOT DEFINED i_msgstr_1)
                set(other "${one}")
              endif()
            endif()
            set(rest ${words})
            while(rest)
              list(POP_FRONT rest word instead)
              string(REPLACE "${word}" "${instead}" one "${one}")
              string(REPLACE "${word}" "${instead}" other "${other}")
            endwhile()
          endif()
          string(APPEND body "    {${key},\n     ${one},\n     ${other}},\n")
          math(EXPR count "${count} + 1")
        endif()
      endif()
      foreach(v e_msgctxt e_msgid e_msgid_plural e_msgstr e_msgstr_0 e_msgstr_1
                i_msgstr i_msgstr_0 i_msgstr_1)
        unset(${v})
      endforeach()
      set(keyword "")
      set(fuzzy FALSE)
      continue()
    endif()

    if(line MATCHES "^#,.*fuzzy")
      set(fuzzy TRUE)
    endif()
    if(NOT word STREQUAL "")
      string(REGEX REPLACE "\\[([0-9])\\]" "_\\1" keyword "${word}")
    endif()
    if(NOT quoted STREQUAL "" AND NOT keyword STREQUAL "")
      if(DEFINED e_${keyword})
        string(APPEND e_${keyword} " ${quoted}")
      else()
        set(e_${keyword} "${quoted}")
      endif()
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" inner "${quoted}")
      string(APPEND i_${keyword} "${inner}")  # the pieces joined
    endif()
  endforeach()

  string(APPEND tables "const CatalogueEntry kEntries_${id}[] = {\n${body}};\n\n")
  string(APPEND index "    {\"${language}\", kEntries_${id}, ${count}},\n")
endforeach()

set(content "// Made by cmake/pocatalogue.cmake from po/*.po: do not edit.\n\n${tables}")
string(APPEND content "const Catalogue kCatalogues[] = {\n${index}};\n")
# Written only when it changed, so that an unchanged catalogue rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
