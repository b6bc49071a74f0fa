# 64-bit Windows build: cmake --preset mingw64
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORNEL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
