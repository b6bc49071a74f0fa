# The protections that Debian builds its own packages with (dpkg-buildflags
# with hardening=+all), for every target made after this file is included:
# the library the executable links is compiled with them, and so are the
# tests, which thereby run the code as it ships.
#   fortify          _FORTIFY_SOURCE=3: the C library checks the lengths of
#                    copies into buffers whose size the compiler knows;
#                    only with optimisation, which it needs to see sizes
#   stack-protector  -fstack-protector-strong: a canary before the return
#                    address of every function with an array or an address
#                    taken of a local
#   stack-clash      -fstack-clash-protection: large frames are touched page
#                    by page, so that no frame jumps the guard page
#   cf-protection    -fcf-protection (x86): indirect jumps only to marked
#                    targets, returns checked against a shadow stack, where
#                    the processor and the kernel enforce them; they do so
#                    only for an executable whose every object is marked,
#                    and Debian's static C++ runtime is not yet, so for now
#                    quornel's own code is ready and nothing is enforced
#   relro, bindnow   -z relro -z now: every symbol bound at start-up and the
#                    relocated tables then made read-only (full RELRO)
#   pie              a position-independent executable, loaded at a random
#                    address
# and, after the link, the .comment section (the compiler's version) taken
# out of quornel: nothing reads it, and it differs from one compiler build
# to the next.
#
# A Windows build (mingw-w64) takes the counterparts that exist there:
# the stack protector and _FORTIFY_SOURCE (both from libssp, which -static
# links in), and the PE flags that the loader acts on: DYNAMIC_BASE (a
# random address), NX_COMPAT (no execution from data pages) and, in the
# 64-bit build, HIGH_ENTROPY_VA (the random address from the whole 64-bit
# space). Windows probes every large frame by itself (___chkstk), so
# stack-clash protection is there already; Debian's mingw-w64 GCC 12 has no
# Control Flow Guard (-mguard=cf) and binutils' PE linker no CET flag, so
# those two stay out.
#
# Sanitizer builds take none of this: the sanitizers replace the C
# library's checked functions and guard the stack in their own way.
# QUORNEL_HARDENING_OMIT leaves chosen protections out, by the names above,
# to measure what each costs (bench/README.md); releases leave it empty.
# QUORNEL_HARDENED tells the package tests whether to hold the executable
# to all of them: true in an optimised build that left none out. A build
# with any left out makes no package to ship.
option(QUORNEL_HARDENING "Build with the stack, buffer and relocation protections" ON)
set(QUORNEL_HARDENING_OMIT "" CACHE STRING
    "Protections to leave out (fortify;stack-protector;stack-clash;cf-protection;relro;bindnow;pie)")

set(QUORNEL_HARDENED FALSE)
if(NOT QUORNEL_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()
if(NOT QUORNEL_HARDENING_OMIT AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(QUORNEL_HARDENED TRUE)  # (without optimisation, no _FORTIFY_SOURCE)
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# True when the protection NAME is wanted, i.e. not omitted.
macro(quornel_wanted name var)
  if(${name} IN_LIST QUORNEL_HARDENING_OMIT)
    set(${var} FALSE)
  else()
    set(${var} TRUE)
  endif()
endmacro()

quornel_wanted(fortify want_fortify)
if(want_fortify)
  # Any level the toolchain's defaults set is replaced, not redefined (which
  # would warn). Build types without optimisation go without: glibc warns
  # there and checks nothing.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()

foreach(protection stack-protector stack-clash cf-protection)
  quornel_wanted(${protection} wanted)
  if(NOT wanted)
    continue()
  endif()
  if(protection STREQUAL stack-protector)
    set(flag -fstack-protector-strong)
  elseif(protection STREQUAL stack-clash)
    set(flag -fstack-clash-protection)
  else()
    set(flag -fcf-protection)
  endif()
  # Each only where the compiler has it for this target: mingw-w64's has
  # no stack-clash protection (Windows probes by itself), and the control-
  # flow marks exist on x86 alone.
  string(MAKE_C_IDENTIFIER "QUORNEL_HAS${flag}" has)
  if(WIN32 AND NOT protection STREQUAL stack-protector)
    continue()
  endif()
  check_cxx_compiler_flag(${flag} ${has})
  if(${has})
    add_compile_options(${flag})
    if(WIN32)
      # On the link too, where it makes the driver add libssp, which holds
      # the canary's handler and the checked copies of _FORTIFY_SOURCE.
      add_link_options(${flag})
    endif()
  endif()
endforeach()

if(WIN32)
  # The loader's flags. Current binutils set them by default; naming them
  # keeps them with an older linker, or one whose defaults change.
  set(flags -Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND flags -Wl,--high-entropy-va)
  endif()
  add_link_options(${flags})
  return()
endif()

# A shared module (the tests' preload libraries) keeps CMake's -fPIC and
# links as what it is: code compiled for an executable may use relocations
# (a thread-local's offset, a table's address) that no shared object can
# hold.
set(quornel_not_shared "$<NOT:$<IN_LIST:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY;SHARED_LIBRARY>>")
quornel_wanted(pie want_pie)
if(want_pie)
  # -fPIE rather than CMake's POSITION_INDEPENDENT_CODE, which compiles a
  # static library with -fPIC: code for a shared library, whose every call
  # to a global function could be interposed and so is not inlined.
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -pie)
  check_cxx_source_compiles("int main() { return 0; }" QUORNEL_HAS_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QUORNEL_HAS_PIE)
    add_compile_options("$<${quornel_not_shared}:-fPIE>")
    add_link_options("$<${quornel_not_shared}:-pie>")
  endif()
else()
  add_compile_options("$<${quornel_not_shared}:-fno-pie>")
  add_link_options("$<${quornel_not_shared}:-no-pie>")
endif()

quornel_wanted(relro want_relro)
quornel_wanted(bindnow want_bindnow)
if(want_relro)
  add_link_options(-Wl,-z,relro)
else()
  add_link_options(-Wl,-z,norelro)
endif()
if(want_bindnow)
  add_link_options(-Wl,-z,now)
endif()
