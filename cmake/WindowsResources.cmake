# The version resource and the application manifest of quornel.exe
# (packaging/windows/quornel.rc.in and quornel.manifest.in), compiled by
# windres and linked in. The copyright line is LICENSE's own.
#
# The manifest names the Windows versions the program is made for, from
# Vista (the first with the calls it makes) to Windows 10 and 11, which
# share one identifier. What it leaves out, on purpose:
# - activeCodePage: the ANSI code page stays the system's. The drawing is
#   Shift-JIS (code page 932) whatever that is, and the program converts
#   between it and the console itself; a UTF-8 code page would change what
#   every narrow call of the C runtime means.
# - requestedExecutionLevel: without it a 32-bit quornel.exe keeps the file
#   virtualisation of older programs, under which it sees the same
#   jwc_temp.txt as a host that itself runs virtualised (one installed
#   under Program Files, say); with it, the two would see different files.
# - longPathAware, dpiAware: nothing a console program run by the host
#   needs, and the first changes which paths the file calls accept.
if(NOT WIN32)
  return()
endif()
enable_language(RC)
file(STRINGS LICENSE QUORNEL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORNEL_MANIFEST_ARCHITECTURE amd64)
else()
  set(QUORNEL_MANIFEST_ARCHITECTURE x86)
endif()
set(QUORNEL_MANIFEST ${CMAKE_BINARY_DIR}/resources/quornel.manifest)
configure_file(packaging/windows/quornel.manifest.in ${QUORNEL_MANIFEST} @ONLY)
configure_file(packaging/windows/quornel.rc.in ${CMAKE_BINARY_DIR}/resources/quornel.rc @ONLY)
target_sources(quornel PRIVATE ${CMAKE_BINARY_DIR}/resources/quornel.rc)
# windres reads the manifest while it compiles the script.
set_property(SOURCE ${CMAKE_BINARY_DIR}/resources/quornel.rc APPEND PROPERTY OBJECT_DEPENDS ${QUORNEL_MANIFEST})
