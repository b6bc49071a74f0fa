# Links the C++ runtime into the quornel executable where the toolchain
# can. The host starts quornel for every drawing, and on small drawings
# loading and relocating the shared C++ runtime took longer than the work
# itself. The C library stays shared: the tests that make a rename or a
# read fail put their own functions in front of it with LD_PRELOAD. Builds
# that cannot link the runtime in (sanitizers) keep it shared.
option(QUORNEL_STATIC_RUNTIME "Link the C++ runtime into quornel where possible" ON)

if(QUORNEL_STATIC_RUNTIME AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  check_cxx_source_compiles(
    "#include <charconv>
     int main() { char b[32]; return std::to_chars(b, b + 32, 1.5).ptr == b; }"
    QUORNEL_CAN_LINK_RUNTIME)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QUORNEL_CAN_LINK_RUNTIME)
    target_link_options(quornel PRIVATE -static-libstdc++ -static-libgcc)
  else()
    message(STATUS "quornel: keeps the shared C++ runtime")
  endif()
endif()
