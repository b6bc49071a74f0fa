# The module map's one rule, checked on the sources: each room of src/
# includes only from itself and the rooms below it, so that no arrow of the
# map in docs/ARCHITECTURE.md runs back up. The driver is a floor of rooms
# of its own, each a folder under src/driver, ordered the same way. From
# the top:
#   driver/run      the run itself: main, options, run, dry run, their steps
#   driver/files    the new drawing: work file, work names, backup, safe replace
#   driver/drawing  the drawing as the run holds it: locks, waits, the one open
#   driver/process  the process around a run: interrupts, closed descriptors
#   driver/words    the words for people: translate, catalogues, locale, console
#   driver/threads  the thread plan and the I/O threads
#   parallel        the record pass shared among threads
#   exchange        what the exchange file means: format, header, records, passes
#   bytes           byte speed: text mode, scans, numbers, the processor's paths
#   text            Shift-JIS measures
# Inside a room the platform's parts (<room>/posix/, <room>/win32/) stand
# below nothing: a shared source of any room never includes a file of a
# platform's folder by its path, so that what every platform builds never
# leans on one of them. (The one header each platform keeps under the same
# name, process/<platform>/handle.h, is found on the include path as
# "handle.h".) An include of a directory that is no room (the platform's
# "handle.h", the tests' "support/") is not the map's business.
#   cmake -DSOURCE_DIR=<src> -P checkrooms.cmake
set(rooms text bytes exchange parallel
          driver/threads driver/words driver/process driver/drawing driver/files driver/run)  # bottom first
set(platforms posix win32)

# The room that `path` (relative to src/) stands in: its first folder, or
# its first two under driver/.
function(roomof path out)
  string(REGEX MATCH "^[^/]+" first "${path}")
  if(first STREQUAL "driver")
    string(REGEX MATCH "^driver/[^/]+" first "${path}")
  endif()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# True in `out` when `path` stands in a platform's folder of its room.
function(inplatform path out)
  set(found FALSE)
  foreach(platform IN LISTS platforms)
    if(path MATCHES "/${platform}/")
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cc)
set(wrong "")
set(checked 0)
foreach(source IN LISTS sources)
  roomof("${source}" room)
  list(FIND rooms "${room}" level)
  if(level EQUAL -1)
    list(APPEND wrong "${source}: in no room of the map (${rooms})")
    continue()
  endif()
  inplatform("${source}" sourceplatform)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      continue()
    endif()
    roomof("${included}" to)
    list(FIND rooms "${to}" tolevel)
    if(tolevel EQUAL -1)
      continue()
    endif()
    if(tolevel GREATER level)
      list(APPEND wrong "${source} includes ${included}, from a room above ${room}")
    endif()
    inplatform("${included}" includedplatform)
    if(includedplatform AND NOT sourceplatform)
      list(APPEND wrong "${source} includes ${included}, a platform's part, from a shared source")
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
