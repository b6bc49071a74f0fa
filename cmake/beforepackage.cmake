# Run by cpack once the files are staged and before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): every staged directory gets the mode 755,
# which the packages record, whatever the builder's umask made them.
# (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS does not reach the
# directories that CPack makes for the prefix itself.)
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
if(dirs)
  list(REMOVE_ITEM dirs ${files})
endif()
foreach(dir IN LISTS dirs ITEMS "${CPACK_TEMPORARY_DIRECTORY}")
  file(CHMOD "${dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
