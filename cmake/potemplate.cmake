# Makes the message template, the list of every sentence for people that
# the sources pass to tr(), trf() and their kin (src/driver/words/translate.h),
# from every source file but the tests. Run as a script:
#   cmake -DSOURCE=<source dir> -DOUTPUT=<file.pot> [-DXGETTEXT=xgettext] -P potemplate.cmake
# tools/po.sh makes po/quornel.pot with it; the test po.template makes one
# into the build tree and checks that po/quornel.pot and po/ja.po hold
# every message of it.
if(NOT XGETTEXT)
  find_program(XGETTEXT xgettext REQUIRED)
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE}" "${SOURCE}/src/*.cc" "${SOURCE}/src/*.h")
list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
list(SORT sources)
execute_process(
  COMMAND "${XGETTEXT}" --language=C++ --from-code=UTF-8 --force-po --add-location=file
          --add-comments=TRANSLATORS: --package-name=quornel --msgid-bugs-address=maintainers@users.noreply.c-seed-269f7351.example
          "--copyright-holder=the Quornel developers"
          --keyword --keyword=tr --keyword=later --keyword=trf:1 --keyword=trin:1c,2 --keyword=trfin:1c,2
          --keyword=trfn:1,2 --output=${OUTPUT} ${sources}
  WORKING_DIRECTORY "${SOURCE}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "xgettext could not make ${OUTPUT}")
endif()
