# The same sources give the same executable, wherever and whenever they
# are built: nothing of the build's directory or time goes into it. The
# Linux link puts in neither; a Windows link stamps the build's time into
# the PE header (TimeDateStamp) unless told not to, and Windows reads that
# field for nothing a console program does.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
