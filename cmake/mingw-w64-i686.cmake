# 32-bit Windows build: cmake --preset mingw32
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORNEL_MINGW_TRIPLET i686-w64-mingw32)
# float and double arithmetic in SSE2, as in the 64-bit build, so that no
# float is ever held with a wider mantissa than its type's; only long double
# (the text-length arithmetic) uses the x87, as it must.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
