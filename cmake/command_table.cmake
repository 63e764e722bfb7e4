# Writes the driver's command table (verdalis-driver --commands) to OUT, for
# the interface's contract test. Written beside and then renamed, so that a
# test never reads half a file.
#   cmake -DDRIVER=... -DOUT=... -P command_table.cmake
execute_process(COMMAND ${DRIVER} --commands OUTPUT_FILE ${OUT}.part RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${DRIVER} --commands failed: ${rc}")
endif()
file(RENAME ${OUT}.part ${OUT})
