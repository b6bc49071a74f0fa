# Builds the package a second time, in another directory at another time,
# and checks that it is the same, byte for byte, as the package of the
# build tree at hand, and that so are SHA256SUMS beside it and the
# executable as built.
#
# The second build starts from a clone of the sources (the same commit,
# and the changes not yet committed laid over it; a plain copy where the
# sources are no git checkout), so that its files are new and have other
# times, and it is configured like the first but without tests: only what
# the package holds is built. It runs under another umask (077) and time
# zone (Asia/Tokyo), and without SOURCE_DATE_EPOCH in the environment, so
# that each package takes its times from the commit. Where the packages
# differ, the files that differ inside them are named.
#   cmake -DCPACK=<cpack> -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<dir> -DKIND=deb|zip
#         -DEXECUTABLE=<file name of quornel in the build dir>
#         -DGENERATOR=<generator> -DBUILD_TYPE=<type> [-DTOOLCHAIN=<toolchain file>]
#         [-DLAUNCHER=<compiler launcher>] [-DGIT=<git>] [-DOPTIONS=<-D...;-D...>]
#         -P checkreproducible.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(clean ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH)

# Runs the command ARGN; ends the check with WHAT when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
endfunction()

run("cpack of ${BUILD}" ${clean} ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${WORK}/one)

# The second copy of the sources.
set(copy ${WORK}/source)
set(checkout FALSE)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel HEAD
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(NOT failed)
    string(REPLACE "\n" ";" found "${found}")
    list(GET found 0 top)
    list(GET found 1 commit)
    file(REAL_PATH ${top} top)
    file(REAL_PATH ${SOURCE} real)
    if(top STREQUAL real)
      set(checkout TRUE)
    endif()
  endif()
endif()
if(checkout)
  run("git clone" ${GIT} clone -q --no-checkout --shared ${SOURCE} ${copy})
  run("git checkout" ${GIT} -C ${copy} checkout -q ${commit})
  # What is not committed yet: changed and new files are copied over the
  # clone, deleted ones removed from it.
  execute_process(COMMAND ${GIT} -C ${SOURCE} ls-files --modified --others --exclude-standard
                  OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${GIT} -C ${SOURCE} ls-files --deleted
                  OUTPUT_VARIABLE deleted OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" changed "${changed}")
  string(REPLACE "\n" ";" deleted "${deleted}")
  foreach(file IN LISTS deleted)
    file(REMOVE ${copy}/${file})
    list(REMOVE_ITEM changed ${file})
  endforeach()
  list(REMOVE_DUPLICATES changed)  # a changed file is listed once more for each stage of a merge
  foreach(file IN LISTS changed)
    get_filename_component(where ${copy}/${file} DIRECTORY)
    file(COPY ${SOURCE}/${file} DESTINATION ${where})
  endforeach()
else()
  file(GLOB entries ${SOURCE}/*)
  list(FILTER entries EXCLUDE REGEX "/(build|\\.git)$")
  file(COPY ${entries} DESTINATION ${copy})
endif()

set(configure ${CMAKE_COMMAND} -S ${copy} -B ${WORK}/build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DQUORNEL_TESTS=OFF ${OPTIONS})
if(TOOLCHAIN)
  # The toolchain file of the copy, where the first build used the sources'.
  file(RELATIVE_PATH toolchain ${SOURCE} ${TOOLCHAIN})
  if(NOT toolchain MATCHES "^\\.\\./")
    set(TOOLCHAIN ${copy}/${toolchain})
  endif()
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(LAUNCHER)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_LINKER_LAUNCHER=${LAUNCHER})
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 4)
  set(cores 4)
endif()
set(other sh -c "umask 077 && exec \"$@\"" sh ${CMAKE_COMMAND} -E env TZ=Asia/Tokyo --unset=SOURCE_DATE_EPOCH)
run("configuring the second build" ${other} ${configure})
run("the second build" ${other} ${CMAKE_COMMAND} --build ${WORK}/build -j ${cores})
run("cpack of the second build" ${other} ${CPACK} --config ${WORK}/build/CPackConfig.cmake -B ${WORK}/two)

# Every file of the unpacked archive ARCHIVE as "path<TAB>sha256" in VAR;
# the archives inside a .deb (data.tar.*, control.tar.*) unpacked too.
function(contents archive where var)
  file(MAKE_DIRECTORY ${where})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${where})
  file(GLOB inner ${where}/*.tar.*)
  foreach(tar IN LISTS inner)
    get_filename_component(name ${tar} NAME)
    file(MAKE_DIRECTORY ${where}/${name}.d)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${tar} WORKING_DIRECTORY ${where}/${name}.d)
  endforeach()
  file(GLOB_RECURSE files RELATIVE ${where} ${where}/*)
  list(SORT files)
  set(list "")
  foreach(file IN LISTS files)
    file(SHA256 ${where}/${file} sum)
    list(APPEND list "${file}\t${sum}")
  endforeach()
  set(${var} "${list}" PARENT_SCOPE)
endfunction()

file(GLOB packages RELATIVE ${WORK}/one ${WORK}/one/*.${KIND})
if(NOT packages)
  message(FATAL_ERROR "cpack made no .${KIND} in ${WORK}/one")
endif()
set(differ "")
foreach(package IN LISTS packages ITEMS SHA256SUMS)
  if(NOT EXISTS ${WORK}/two/${package})
    message(FATAL_ERROR "the second build made no ${package}")
  endif()
  file(SHA256 ${WORK}/one/${package} first)
  file(SHA256 ${WORK}/two/${package} second)
  message(STATUS "${first}  ${package}")
  if(first STREQUAL second)
    continue()
  endif()
  list(APPEND differ ${package})
  if(package STREQUAL SHA256SUMS)
    continue()
  endif()
  contents(${WORK}/one/${package} ${WORK}/unpacked/one/${package} one)
  contents(${WORK}/two/${package} ${WORK}/unpacked/two/${package} two)
  set(one_only ${one})
  list(REMOVE_ITEM one_only ${two})
  set(two_only ${two})
  list(REMOVE_ITEM two_only ${one})
  string(REPLACE ";" "\n  " one_only "${one_only}")
  string(REPLACE ";" "\n  " two_only "${two_only}")
  message(STATUS "${package}: files in the first build's only\n  ${one_only}\nin the second's only\n  ${two_only}")
  # The same files may still differ in their times, owners or order.
  foreach(build one two)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${WORK}/${build}/${package} OUTPUT_VARIABLE listing)
    message(STATUS "${package} of build ${build}:\n${listing}")
  endforeach()
endforeach()
# The executables as built, before CPack strips them (which would hide
# a time stamped in by the link).
file(SHA256 ${BUILD}/${EXECUTABLE} first)
file(SHA256 ${WORK}/build/${EXECUTABLE} second)
message(STATUS "${first}  ${EXECUTABLE} as built")
if(NOT first STREQUAL second)
  list(APPEND differ "${EXECUTABLE} as built")
endif()
if(differ)
  message(FATAL_ERROR "the second build made other bytes: ${differ}")
endif()
