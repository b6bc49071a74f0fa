# Links the C++ runtime into the quornel executable where the toolchain
# can. The host starts quornel for every drawing, and on small drawings
# loading and relocating the shared C++ runtime took longer than the work
# itself. The C library stays shared: the tests that make a rename or a
# read fail put their own functions in front of it with LD_PRELOAD. Builds
# that cannot link the runtime in (sanitizers) keep it shared.
option(QUORNEL_STATIC_RUNTIME "Link the C++ runtime into quornel where possible" ON)

if(QUORNEL_STATIC_RUNTIME AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckCXXSourceCompiles)
  set(quornel_probe
    "#include <charconv>
     int main() { char b[32]; float f; std::from_chars(b, b + 1, f);
                  return std::to_chars(b, b + 32, 1.5).ptr == b; }")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  check_cxx_source_compiles("${quornel_probe}" QUORNEL_CAN_LINK_RUNTIME)
  # The runtime's from_chars asks the maths library for the rounding mode
  # (fegetround, fesetround), and for those two small functions every start
  # mapped and relocated the whole shared libm: about 6% of the time of a
  # run on a 10 KB drawing. Where a static libm exists they are linked in
  # from it, and --as-needed then drops the shared one the driver names.
  # (Named by its file: the g++ driver moves a plain -lm to the end.)
  set(quornel_static_libm -Wl,-Bstatic -lstdc++ -l:libm.a -Wl,-Bdynamic)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--as-needed)
  set(CMAKE_REQUIRED_LIBRARIES ${quornel_static_libm})
  check_cxx_source_compiles("${quornel_probe}" QUORNEL_CAN_LINK_LIBM)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(QUORNEL_CAN_LINK_RUNTIME)
    target_link_options(quornel PRIVATE -static-libstdc++ -static-libgcc)
    if(QUORNEL_CAN_LINK_LIBM)
      target_link_options(quornel PRIVATE -Wl,--as-needed)
      target_link_libraries(quornel PRIVATE ${quornel_static_libm})
    else()
      message(STATUS "quornel: keeps the shared maths library")
    endif()
  else()
    message(STATUS "quornel: keeps the shared C++ runtime")
  endif()
endif()
