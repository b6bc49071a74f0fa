# 32-bit Windows build: cmake --preset mingw32
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORNEL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
