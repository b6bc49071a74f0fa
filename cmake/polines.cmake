# A po file (or any text) as a CMake list of its lines, for the scripts
# that read po files (checkterms.cmake, pocatalogue.cmake). CMake's lists
# split at ";" and hold "[" "]" together, and messages have all three: the
# lines hold them as placeholders, which restore() puts back in a line
# once it is looked at alone. CR LF line ends count as LF.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)

function(readlines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(restore line out)
  string(REPLACE "${semicolon}" ";" line "${line}")
  string(REPLACE "${open}" "[" line "${line}")
  string(REPLACE "${close}" "]" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()
