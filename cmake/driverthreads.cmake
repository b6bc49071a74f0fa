# The driver's reading-ahead and writing-behind threads and their unit
# tests (Threads::Threads is linked with quornel_core). Included once the
# library and the unit test target exist.
target_sources(quornel_core PRIVATE src/driver/readahead.cc src/driver/writebehind.cc)
if(TARGET quornel_unit_tests)
  target_sources(quornel_unit_tests PRIVATE
    src/driver/readahead_test.cc src/driver/writebehind_test.cc)
endif()
