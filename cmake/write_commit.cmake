# cmake -DSOURCE=DIR -DOUTPUT=FILE -P write_commit.cmake writes the source
# tree's commit (with -dirty when it has uncommitted changes), or
# "unknown" where it is no git checkout, into FILE if that changes it.
execute_process(COMMAND git -C "${SOURCE}" describe --always --dirty --abbrev=12
  OUTPUT_VARIABLE commit RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0 OR commit STREQUAL "")
  set(commit unknown)
endif()
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL "${commit}\n")
  file(WRITE "${OUTPUT}" "${commit}\n")
endif()
