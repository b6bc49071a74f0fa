# The module map's one rule, checked on the sources: each room of src/
# includes only from itself and the rooms below it, so that no arrow of the
# map in docs/ARCHITECTURE.md runs back up. From the top:
#   driver    the run, the files, the platform (driver/posix, driver/win32)
#   parallel  the record pass shared among threads
#   exchange  what the exchange file means: format, header, records, passes
#   bytes     byte speed: text mode, scans, numbers, the processor's paths
#   text      Shift-JIS measures
# An include of a directory that is no room (the platform's "handle.h",
# the tests' "support/") is not the map's business.
#   cmake -DSOURCE_DIR=<src> -P checkrooms.cmake
set(rooms text bytes exchange parallel driver)  # bottom first

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
set(wrong "")
set(checked 0)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${source}")
  list(FIND rooms "${room}" level)
  if(level EQUAL -1)
    list(APPEND wrong "${source}: in no room of the map (${rooms})")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to "${included}")
    list(FIND rooms "${to}" tolevel)
    if(tolevel GREATER level)
      list(APPEND wrong "${source} includes ${included}, from a room above ${room}")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no include of a room found under ${SOURCE_DIR}")
endif()
if(wrong)
  list(JOIN wrong "\n  " lines)
  message(FATAL_ERROR "the module map runs back up:\n  ${lines}")
endif()
message(STATUS "${checked} includes, none from a room above")
