# cmake -DPROGRAM=<executable> -DNAME=<name> -DSUMMARY=<text> -DVERSION=<v> -DOUTPUT=<x.1.gz>
#       -P ManPage.cmake
# Writes a manual page made from the program's --help, compressed with gzip -9n (no name or
# time in the header, so the same help gives the same file).
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
# The log folder the help names for the machine it runs on is not the installed one's.
string(REGEX REPLACE "; here: [^\n]*" ")" help "${help}")
string(REGEX REPLACE "\\(default\n( +)~/.local/state/torvex/log\\)\\)" "(default\n\\1~/.local/state/torvex/log)" help "${help}")
string(REPLACE "\\" "\\e" help "${help}")
# A line may not start with a control character.
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(TOUPPER "${NAME}" upper)
file(WRITE ${OUTPUT}.roff
".TH ${upper} 1 \"\" \"torvex ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
/usr/share/doc/torvex/README.md.gz
")
execute_process(COMMAND gzip -9n -c ${OUTPUT}.roff OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${status}")
endif()
file(REMOVE ${OUTPUT}.roff)
