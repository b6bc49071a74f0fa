# Unit tests of a cross build (the mingw-w64 presets). Debian's googletest
# package ships GoogleTest's sources under /usr/src/googletest; they are
# built here with the cross compiler. ctest runs the test executable
# through CMAKE_CROSSCOMPILING_EMULATOR (Wine, see mingw-w64.cmake), and
# lists its tests only when ctest runs, so that a build needs no Wine.
set(QUORNEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${QUORNEL_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${QUORNEL_GTEST_SOURCE} (Debian: googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QUORNEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# quornel.exe is a console program that needs no DLL beyond Windows' own.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORNEL_PE_FORMAT pei-x86-64)
else()
  set(QUORNEL_PE_FORMAT pei-i386)
endif()
add_test(NAME windows.imports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:quornel>
                 -DFORMAT=${QUORNEL_PE_FORMAT} -P ${CMAKE_SOURCE_DIR}/cmake/checkimports.cmake)
set_tests_properties(windows.imports PROPERTIES LABELS imports)

# The same bytes as the Linux build: tests/windows/compare.sh runs both on
# the sample drawing, on the end-to-end fixtures and on drawings made to
# stress the number conversions and the arithmetic. Needs the Linux quornel
# (for instance build/release/quornel) and Wine.
set(QUORNEL_LINUX_COMMAND "" CACHE STRING
    "Linux quornel whose output the Windows build must match; empty: no comparison")
if(QUORNEL_LINUX_COMMAND AND CMAKE_CROSSCOMPILING_EMULATOR)
  file(GLOB fixtures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*.txt)
  set(drawings ${CMAKE_SOURCE_DIR}/examples/jwc_temp.txt ${fixtures}
      ${CMAKE_SOURCE_DIR}/tests/windows/precision.txt ${CMAKE_SOURCE_DIR}/tests/windows/numbers.awk)
  foreach(drawing IN LISTS drawings)
    get_filename_component(name ${drawing} NAME)
    add_test(NAME windows.compare.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/compare.sh ${QUORNEL_LINUX_COMMAND}
                     "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quornel>" ${drawing})
    # Wine takes the ANSI code page of the program from the Unix locale.
    set_tests_properties(windows.compare.${name} PROPERTIES
                         LABELS compare ENVIRONMENT "LANG=ja_JP.UTF-8;WINEDEBUG=-all" TIMEOUT 600)
  endforeach()
endif()
