# Links the quornel executable statically where the toolchain can. The host
# starts quornel for every drawing, and on small drawings loading and
# relocating the shared C++ runtime takes longer than the work itself; a
# static executable starts about as fast as cat. Builds that cannot link
# statically (sanitizers, no static C library) keep the shared runtime.
option(QUORNEL_STATIC "Link the quornel executable statically where possible" ON)

if(QUORNEL_STATIC AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles(
    "#include <charconv>
     int main() { char b[32]; return std::to_chars(b, b + 32, 1.5).ptr == b; }"
    QUORNEL_CAN_LINK_STATIC)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QUORNEL_CAN_LINK_STATIC)
    target_link_options(quornel PRIVATE -static)
  else()
    message(STATUS "quornel: static linking not available, using the shared runtime")
  endif()
endif()
