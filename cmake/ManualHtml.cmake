# Makes one manual page into a standalone HTML page with mandoc, for the
# Windows zip, where no man reader is at hand but every browser shows HTML:
#   cmake -DMANDOC=mandoc -DPAGE=man/d88cut.1 -DOUTPUT=d88cut.html -P cmake/ManualHtml.cmake
# A page that draws any mandoc warning fails the build, and the HTML is
# written under a temporary name first, so that a failed run leaves none.
execute_process(
  COMMAND ${MANDOC} -T html -W warning ${PAGE}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE messages
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "mandoc could not make ${OUTPUT} from ${PAGE} (status ${result}):\n${messages}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
