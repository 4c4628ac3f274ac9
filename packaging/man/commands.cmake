# Writes the COMMANDS section of kr508ctl's man page from the program itself: every command of
# its --help, with the options its own --help lists, so the page cannot fall behind the program.
#   cmake -DPROGRAM=path/to/kr508ctl -DOUTPUT=file.h2m -P commands.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(REGEX MATCH "Commands:\n(.*)\n\n" block "${help}")
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(page "[COMMANDS]\nEach command takes its own options, shown by\n.B kr508ctl\n.I COMMAND\n.BR --help :\n")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^  ([a-z]+) ")
    continue()
  endif()
  set(command ${CMAKE_MATCH_1})
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
  endif()
  # Roff: a backslash is written doubled, a line starting with a dot or a quote is escaped.
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  # The help options every command has say nothing of the command.
  string(REGEX REPLACE "\n  -h, --help[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n  --help-all[^\n]*" "" text "${text}")
  string(APPEND page ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${page}")
