# The test po.terms: the Japanese texts keep to the glossary at the head of
# po/ja.po. Its lines
#   #   × <word> → <instead>
# name words that no text may use: a variant spelling (フォルダ for
# フォルダー), a second word for one thing (終了コード beside
# 終了ステータス), a phrase that was dropped. A word that is part of the
# word to use instead (フォルダ in フォルダー) counts only outside it. The
# line
#   # Windows では: <word> → <instead>
# names the word that quornel.exe's table replaces (cmake/pocatalogue.cmake),
# which the Windows readme must not use either. And no translation puts a
# blank between two Japanese characters, where Japanese has none: a
# translator's habit from English that reads as a broken phrase; nor lays
# out a line of the help wider than an 80-column terminal, where each
# Japanese character takes two columns.
# Run as a script:
#   cmake -DPO=<po file> "-DTEXTS=<file>;..." "-DWINDOWS_TEXTS=<file>;..." -P checkterms.cmake
# TEXTS are the other Japanese texts (the manual page, the Linux readme),
# WINDOWS_TEXTS those for Windows users (README-ja.txt).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/polines.cmake)  # readlines(), restore()

readlines("${PO}" lines)
set(banned "")
set(windows "")
# Each translation with its quoted pieces joined, and its msgid; every
# element starts with "=", as a list cannot end in an empty one.
set(messages "")
set(ids "")
set(keyword "")
list(APPEND lines "")
# The lines keep their placeholders until a text is looked at, so that a ";"
# in a message does not split the lists.
foreach(line IN LISTS lines)
  if(line MATCHES "^#[ ]+× +([^ ]+) +→ +([^ ]+)$")
    list(APPEND banned "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
  elseif(line MATCHES "^# Windows では: +([^ ]+) +→ +([^ ]+)$")
    list(APPEND banned "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}=windows")
    set(windows "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^(msgid|msgstr)(${open}[0-9]${close})? \"(.*)\"$")
    set(keyword "${CMAKE_MATCH_1}")
    set(piece "${CMAKE_MATCH_3}")
    if(keyword STREQUAL "msgstr")
      list(APPEND messages "=${piece}")
      list(APPEND ids "=${id}")
    else()
      set(id "${piece}")
    endif()
  elseif(line MATCHES "^\"(.*)\"$" AND NOT keyword STREQUAL "")
    if(keyword STREQUAL "msgstr")
      list(POP_BACK messages last)
      list(APPEND messages "${last}${CMAKE_MATCH_1}")
    else()
      string(APPEND id "${CMAKE_MATCH_1}")
    endif()
  elseif(NOT line MATCHES "^msg")
    set(keyword "")
  endif()
endforeach()
if(banned STREQUAL "" OR windows STREQUAL "")
  message(FATAL_ERROR "${PO}: the glossary names no word to avoid (lines \"#   × word → instead\") "
                      "or no Windows word (\"# Windows では: word → instead\")")
endif()

set(faults "")
# Appends to faults where `text` uses a banned word; `where` names the text,
# `forwindows` is true for a text that Windows users read.
function(checkwords text where forwindows)
  foreach(rule IN LISTS banned)
    string(REPLACE "=" ";" rule "${rule}")
    list(GET rule 0 word)
    list(GET rule 1 instead)
    list(LENGTH rule n)
    if(n EQUAL 3 AND NOT forwindows)
      continue()  # the Windows word is for Windows texts only
    endif()
    set(seen "${text}")
    string(FIND "${instead}" "${word}" inside)
    if(NOT inside EQUAL -1)
      string(REPLACE "${instead}" "" seen "${seen}")
    endif()
    string(FIND "${seen}" "${word}" at)
    if(NOT at EQUAL -1)
      set(faults "${faults}\n  ${where}: ${word} (say ${instead})" PARENT_SCOPE)
      set(faults "${faults}\n  ${where}: ${word} (say ${instead})")
    endif()
  endforeach()
endfunction()

list(LENGTH messages count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET messages ${i} text)
  list(GET ids ${i} id)
  string(SUBSTRING "${text}" 1 -1 text)
  string(SUBSTRING "${id}" 1 -1 id)
  restore("${text}" text)
  restore("${id}" id)
  if(id STREQUAL "")
    continue()  # the header entry
  endif()
  # A message is named by its English, up to its first line end.
  string(REGEX REPLACE "^(\\\\n)*([^\\]*(\\[^n][^\\]*)*)\\\\n.*$" "\\2 ..." id "${id}")
  checkwords("${text}" "po: \"${id}\"" FALSE)
  # Printable ASCII is no Japanese character; every other byte of a po
  # string is part of one (line ends and tabs stand as \n and \t).
  if(text MATCHES "[^ -~] +[^ -~]")
    set(faults "${faults}\n  po: \"${id}\": a blank between Japanese characters in \"${text}\"")
  endif()
  # The help is laid out in lines for an 80-column terminal, where a
  # Japanese character takes two columns: three bytes in UTF-8, so a line
  # takes its bytes less a third of those beyond ASCII.
  if(text MATCHES "\\\\n")
    string(REPLACE "\\n" ";" rows "${text}")
    foreach(row IN LISTS rows)
      string(LENGTH "${row}" bytes)
      string(REGEX REPLACE "[ -~]" "" wide "${row}")
      string(LENGTH "${wide}" widebytes)
      math(EXPR columns "${bytes} - ${widebytes} / 3")
      if(columns GREATER 79)
        set(faults "${faults}\n  po: \"${id}\": a line of ${columns} columns: \"${row}\"")
      endif()
    endforeach()
  endif()
endforeach()

foreach(kind TEXTS WINDOWS_TEXTS)
  foreach(file IN LISTS ${kind})
    readlines("${file}" body)
    set(n 0)
    foreach(line IN LISTS body)
      math(EXPR n "${n} + 1")
      restore("${line}" line)
      if(kind STREQUAL "WINDOWS_TEXTS")
        checkwords("${line}" "${file}:${n}" TRUE)
      else()
        checkwords("${line}" "${file}:${n}" FALSE)
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Japanese texts against the glossary of ${PO}:${faults}")
endif()
list(LENGTH banned rules)
message(STATUS "The translations and the other texts keep the ${rules} rules of the glossary")
