# Shared part of the two mingw-w64 toolchain files: a Windows console
# program from Debian's cross compilers (their -posix thread variant), linked
# statically, so that quornel.exe needs no DLL beyond Windows' own.
# The including file sets QUORNEL_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORNEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORNEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORNEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORNEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs built here run under Wine, when it is installed.
find_program(QUORNEL_WINE wine)
if(QUORNEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORNEL_WINE})
endif()
