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

# Wine's server and the prefix's services, started once before every test
# that runs under Wine (tests/windows/winestart.sh): those tests carry
# ${QUORNEL_UNDER_WINE} among their properties.
set(QUORNEL_UNDER_WINE)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wine.start COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/winestart.sh)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set(QUORNEL_UNDER_WINE FIXTURES_REQUIRED wine)
endif()

# The checks of quornel.exe itself, in their own directory so that
# `ctest --test-dir <build>/tests/windows` runs them alone, even where Wine
# cannot run the unit tests.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
