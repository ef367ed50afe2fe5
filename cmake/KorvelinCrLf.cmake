# Copies a text file with its lines ended in CR LF, for the Windows ZIP,
# whose readers (Notepad before Windows 10 1809, `type`, `more`, editors that
# guess from the first line) show LF-only text as one long line or stair-steps.
#
#   cmake -DIN=<text file> -DOUT=<copy> -P KorvelinCrLf.cmake
#
# Lines already ended in CR LF stay as they are, and so does the last line
# when no newline ends it. Text only: a NUL byte would cut the copy short.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
