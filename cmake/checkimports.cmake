# Checks a Windows executable with objdump -p: it is a console program of
# the expected format with the loader's protections, and it imports no DLL
# beyond Windows' own, so that the one file is all a user copies.
#   cmake -DOBJDUMP=<objdump> -DEXE=<file.exe> -DFORMAT=<pei-x86-64|pei-i386>
#         -P checkimports.cmake
# objdump translates its headings; the C locale keeps them as matched here.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -p ${EXE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()

if(NOT dump MATCHES "file format ${FORMAT}\n")
  message(FATAL_ERROR "${EXE} is not in the format ${FORMAT}:\n${dump}")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+0*3[ \t]+\\(Windows CUI\\)")
  message(FATAL_ERROR "${EXE} is not a console (CUI) program")
endif()

# The loader's protections: a random load address (DYNAMIC_BASE), taken
# from the whole address space in the 64-bit build (HIGH_ENTROPY_VA), and no
# execution from data pages (NX_COMPAT).
set(flags DYNAMIC_BASE NX_COMPAT)
if(FORMAT STREQUAL pei-x86-64)
  list(APPEND flags HIGH_ENTROPY_VA)
endif()
if(NOT dump MATCHES "DllCharacteristics[ \t]+[0-9a-fA-F]+\n(([ \t]+[A-Z_]+\n)*)")
  message(FATAL_ERROR "${EXE} has no DllCharacteristics")
endif()
set(characteristics "${CMAKE_MATCH_1}")
foreach(flag IN LISTS flags)
  if(NOT characteristics MATCHES "[ \t]${flag}\n")
    message(FATAL_ERROR "${EXE} lacks the loader flag ${flag}")
  endif()
endforeach()

# The system's own DLLs: the kernel, the C runtime that comes with Windows,
# and the API sets.
set(system "^(kernel32|ntdll|msvcrt|ucrtbase|advapi32|user32)\\.dll$|^api-ms-win-.*\\.dll$")
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table in ${EXE}")
endif()
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  message(STATUS "imports ${dll}")
  if(NOT lower MATCHES "${system}")
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} needs DLLs that Windows does not have: ${foreign}")
endif()
