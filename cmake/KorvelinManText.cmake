# Renders the man page as plain ASCII text, for readers without man.
#   cmake -DGROFF=/usr/bin/groff -DIN=<build>/man/korvelin.1 -DOUT=<build>/man/korvelin.txt -P KorvelinManText.cmake
# -P-cbou: no escape sequences, and no overstriking for bold or underline.
execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou ${IN}
  OUTPUT_FILE ${OUT} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "groff could not render ${IN} (status ${status}):\n${errors}")
endif()
