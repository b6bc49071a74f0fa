# Reads the resources of a Windows executable back with windres and checks
# what Windows shows of it: the version resource with the project's version
# (the numbers and the strings), ProductName, FileDescription and
# LegalCopyright (LICENSE's copyright line) in an English and a Japanese
# table, both listed in Translation; and the application manifest, which
# names every Windows version from Vista to 11, the executable's processor,
# and no activeCodePage: the program keeps the system's code page.
#   cmake -DWINDRES=<windres> -DEXE=<file.exe> -DVERSION=<x.y.z> -DLICENSE=<LICENSE>
#         -DFORMAT=<pei-x86-64|pei-i386> -P checkresources.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${WINDRES} --input-format=coff -i ${EXE} -O rc
                OUTPUT_VARIABLE rc RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${EXE}: ${why}")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
foreach(field FILEVERSION PRODUCTVERSION)
  if(NOT rc MATCHES "\n ${field} ${numbers}, 0\n")
    message(FATAL_ERROR "${EXE}: ${field} is not ${VERSION}.0:\n${rc}")
  endif()
endforeach()

file(STRINGS ${LICENSE} copyright REGEX "^Copyright " LIMIT_COUNT 1)
# The string table of each language: the block of that name, up to its END.
foreach(table 040904B0 041104B0)
  if(NOT rc MATCHES "BLOCK \"${table}\"\n *BEGIN\n([^\n]*\n)*")
    message(FATAL_ERROR "${EXE} has no string table ${table}:\n${rc}")
  endif()
  string(REGEX MATCH "BLOCK \"${table}\"\n *BEGIN\n( *VALUE [^\n]*\n)*" strings "${rc}")
  foreach(value "ProductName\", \"Quornel\"" "FileVersion\", \"${VERSION}\""
                "ProductVersion\", \"${VERSION}\"" "OriginalFilename\", \"quornel.exe\""
                "LegalCopyright\", L?\"${copyright}" "FileDescription\", L?\"[^\"]")
    string(REPLACE "(" "\\(" value "${value}")
    string(REPLACE ")" "\\)" value "${value}")
    if(NOT strings MATCHES "VALUE \"${value}")
      message(FATAL_ERROR "${EXE}: the table ${table} lacks VALUE \"${value}:\n${strings}")
    endif()
  endforeach()
  # The Japanese description is Japanese (windres writes what is not ASCII
  # as \x escapes of UTF-16; kana and kanji from U+3000).
  if(table STREQUAL 041104B0 AND NOT strings MATCHES "FileDescription\", L\"[^\"]*\\\\x[3-9]")
    message(FATAL_ERROR "${EXE}: the Japanese FileDescription holds no Japanese:\n${strings}")
  endif()
endforeach()
if(NOT rc MATCHES "VALUE \"Translation\", 0x409, 1200, 0x411, 1200\n")
  message(FATAL_ERROR "${EXE}: Translation does not list the English and the Japanese table:\n${rc}")
endif()

# The manifest (resource 1 of type 24), as windres prints it: one quoted
# string a line, quotes doubled.
if(NOT rc MATCHES "\n1 24 [^\n]*\nBEGIN\n(( *\"[^\n]*\n)*)END")
  message(FATAL_ERROR "${EXE} has no application manifest:\n${rc}")
endif()
string(REGEX REPLACE "(^|\n) *\"" "\\1" manifest "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\\\n\"(\n|$)" "\n" manifest "${manifest}")
string(REPLACE "\"\"" "\"" manifest "${manifest}")
message(STATUS "manifest:\n${manifest}")
foreach(os e2011457-1546-43c5-a5fe-008deee3d3f0  # Vista
           35138b9a-5d96-4fbd-8e2d-a2440225f93a  # 7
           4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38  # 8
           1f676c76-80e1-4239-95bb-83d0f6d0da78  # 8.1
           8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a) # 10 and 11
  if(NOT manifest MATCHES "<supportedOS Id=\"{${os}}\"/>")
    message(FATAL_ERROR "${EXE}: the manifest does not name the Windows of {${os}}")
  endif()
endforeach()
if(FORMAT STREQUAL pei-x86-64)
  set(architecture amd64)
else()
  set(architecture x86)
endif()
if(NOT manifest MATCHES "processorArchitecture=\"${architecture}\"")
  message(FATAL_ERROR "${EXE}: the manifest is not for the processor ${architecture}")
endif()
if(manifest MATCHES "activeCodePage")
  message(FATAL_ERROR "${EXE}: the manifest sets the code page the program works in")
endif()
