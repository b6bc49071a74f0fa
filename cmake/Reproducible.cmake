# The same sources give the same executable, wherever and whenever they
# are built: nothing of the build's directory or time goes into it. The
# Linux link puts in neither; a Windows link stamps the build's time into
# the PE header (TimeDateStamp) unless told not to, and Windows reads that
# field for nothing a console program does.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The test `name`: a second build of the same sources elsewhere
# (cmake/checkreproducible.cmake) makes the same package of `kind` (deb,
# zip) as this build does, byte for byte; a cross build passes its
# toolchain on.
function(quornel_reproducible_test name kind)
  find_package(Git QUIET)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/reproducible-test
                   -DEXECUTABLE=$<TARGET_FILE_NAME:quornel> -DKIND=${kind}
                   -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
                   -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                   -DGIT=${GIT_EXECUTABLE}
                   "-DOPTIONS=-DQUORNEL_HARDENING=${QUORNEL_HARDENING}\;-DQUORNEL_HARDENING_OMIT=${QUORNEL_HARDENING_OMIT}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/checkreproducible.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "package;slow" RUN_SERIAL ON TIMEOUT 900)
endfunction()
