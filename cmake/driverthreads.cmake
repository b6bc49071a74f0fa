# The driver's reading-ahead and writing-behind threads (std::thread) and
# their unit tests. Included once the library and the unit test target
# exist.
find_package(Threads REQUIRED)
target_sources(quornel_core PRIVATE src/driver/readahead.cc src/driver/writebehind.cc)
target_link_libraries(quornel_core PUBLIC Threads::Threads)
if(TARGET quornel_unit_tests)
  target_sources(quornel_unit_tests PRIVATE
    src/driver/readahead_test.cc src/driver/writebehind_test.cc)
endif()
