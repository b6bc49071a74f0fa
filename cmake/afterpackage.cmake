# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS).
#
# The outer archive of a .deb is made again with fixed modes (below), and
# a .zip is made again, the same from every build of the same sources:
# CPack's own keeps the order in which the file system lists a directory,
# the owner of each file and the builder's time zone (a zip's times are
# local). Here its files go in sorted by name, each with the time
# SOURCE_DATE_EPOCH (cmake/cpackproject.cmake.in) read in UTC, the mode
# 644 (755 for quornel.exe), and no owner or extra time fields (zip -X).
#
# Then SHA256SUMS, beside the packages, is written anew: one line, as
# sha256sum writes and `sha256sum -c` reads it, for every quornel package
# in that directory (so that packages made into one directory, say the .deb
# and both .zip, share one list), and one for the quornel.exe inside each
# .zip, under the folder the .zip unpacks to, for a check of the copied
# program with certutil on Windows.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: the package cannot be made reproducible")
endif()
# The packages are still in CPack's own directory; cpack copies them to
# CPACK_PACKAGE_DIRECTORY, beside the SHA256SUMS written here, when this
# has ended.
set(dir "${CPACK_PACKAGE_DIRECTORY}")
set(work "${dir}/_CPack_Packages/after")

# Unpacks the .zip ZIP into the fresh directory WHERE.
function(unpack zip where)
  file(REMOVE_RECURSE "${where}")
  file(MAKE_DIRECTORY "${where}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${where}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${zip}")
  endif()
endfunction()

# TEXT padded with blanks to WIDTH characters, in VAR.
function(field text width var)
  string(LENGTH "${text}" length)
  math(EXPR blanks "${width} - ${length}")
  string(REPEAT " " ${blanks} padding)
  set(${var} "${text}${padding}" PARENT_SCOPE)
endfunction()

# The outer archive of a .deb (ar) again, its three members in their order,
# each with the mode 644 (CPack's have the modes that the builder's umask
# gave its temporary files), owner 0 and the time SOURCE_DATE_EPOCH. Its
# headers are text: the name, time, owner, group, octal mode and size in
# fields of 16, 12, 6, 6, 8 and 10 characters, then "`\n"; a member of odd
# size is followed by one "\n".
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(REMOVE_RECURSE "${work}/deb")
  file(MAKE_DIRECTORY "${work}/deb")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${package}" WORKING_DIRECTORY "${work}/deb"
                  RESULT_VARIABLE failed)
  file(GLOB control RELATIVE "${work}/deb" "${work}/deb/control.tar.*")
  file(GLOB data RELATIVE "${work}/deb" "${work}/deb/data.tar.*")
  if(failed OR NOT EXISTS "${work}/deb/debian-binary" OR NOT control OR NOT data)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  file(WRITE "${work}/deb/.magic" "!<arch>\n")
  file(WRITE "${work}/deb/.pad" "\n")
  set(parts "${work}/deb/.magic")
  foreach(member debian-binary ${control} ${data})
    file(SIZE "${work}/deb/${member}" size)
    field("${member}" 16 name)
    field("${epoch}" 12 time)
    field("0" 6 owner)
    field("100644" 8 mode)
    field("${size}" 10 length)
    file(WRITE "${work}/deb/.${member}.header" "${name}${time}${owner}${owner}${mode}${length}`\n")
    list(APPEND parts "${work}/deb/.${member}.header" "${work}/deb/${member}")
    math(EXPR odd "${size} % 2")
    if(odd)
      list(APPEND parts "${work}/deb/.pad")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${parts} OUTPUT_FILE "${work}/deb/.new"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${package} again")
  endif()
  file(RENAME "${work}/deb/.new" "${package}")
endforeach()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT CPACK_QUORNEL_ZIP)
    message(FATAL_ERROR "zip is not installed (Debian: zip); the .zip cannot be made reproducible")
  endif()
  unpack("${package}" "${work}/zip")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${work}/zip" "${work}/zip/*")
  list(SORT files)
  foreach(file IN LISTS files)
    if(file MATCHES "\\.exe$")
      file(CHMOD "${work}/zip/${file}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${work}/zip/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  execute_process(COMMAND touch -h -d @${epoch} ${files} WORKING_DIRECTORY "${work}/zip"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the times of the files of ${package}")
  endif()
  string(REPLACE ";" "\n" list "${files}")
  file(WRITE "${work}/files" "${list}\n")
  file(REMOVE "${package}")
  # -D: no entries for the folders, which unzip makes from the files' names.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_QUORNEL_ZIP} -X -D -9 -q "${package}" -@
                  INPUT_FILE "${work}/files" WORKING_DIRECTORY "${work}/zip" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_QUORNEL_ZIP} cannot make ${package}")
  endif()
endforeach()

# This run's packages, and those made into the same directory before
# (by another build, say), but for any that this run's replace.
set(made "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  list(APPEND made "${name}")
  set(path_${name} "${package}")
endforeach()
file(GLOB packages RELATIVE "${dir}" "${dir}/${CPACK_PACKAGE_NAME}_*.deb" "${dir}/${CPACK_PACKAGE_NAME}-*.zip")
foreach(name IN LISTS packages)
  if(NOT name IN_LIST made)
    set(path_${name} "${dir}/${name}")
  endif()
endforeach()
list(APPEND packages ${made})
list(REMOVE_DUPLICATES packages)
set(lines "")
foreach(package IN LISTS packages)
  file(SHA256 "${path_${package}}" sum)
  list(APPEND lines "${package}\t${sum}")
  if(package MATCHES "\\.zip$")
    unpack("${path_${package}}" "${work}/sums")
    file(GLOB exes RELATIVE "${work}/sums" "${work}/sums/*/quornel.exe")
    foreach(exe IN LISTS exes)
      file(SHA256 "${work}/sums/${exe}" sum)
      list(APPEND lines "${exe}\t${sum}")
    endforeach()
  endif()
endforeach()
list(SORT lines)
set(sums "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^([^\t]*)\t(.*)$" "\\2  \\1\n" line "${line}")
  string(APPEND sums "${line}")
endforeach()
file(WRITE "${dir}/SHA256SUMS.new" "${sums}")
file(RENAME "${dir}/SHA256SUMS.new" "${dir}/SHA256SUMS")
file(REMOVE_RECURSE "${work}")
message(STATUS "checksums: ${dir}/SHA256SUMS")
