# One whole run of a Windows program under the emulator, through
# status_parent (which checks the full exit status and the temporary folder),
# compared byte for byte with expected files.
#
#   -DEMULATOR=<wine or empty> -DPARENT=<status_parent.exe> -DPROGRAM=<.exe>
#   -DWORK=<folder, made anew> -DANSWERS=<dialog lines, separated by |; \r for a CR>
#   -DSTATUS=<expected status, hexadecimal> [-DARGUMENTS=<of the program>]
#   [-DINPUT=<file copied in> -DINPUT_NAME=<its name there>]
#   [-DREPORT=<expected report file> -DREPORT_NAME=<its name there>]
#   [-DOUT=<expected console output file>] [-DERROR=<regular expression of standard error, else empty>]
#   [-DUNCHANGED=<name of a file that must keep its bytes>]

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

if(INPUT)
  file(COPY_FILE "${INPUT}" "${WORK}/${INPUT_NAME}")
endif()

string(REPLACE "|" "\n" answers "${ANSWERS}\n")
string(REPLACE "\\r" "\r" answers "${answers}")  # \r written out stands for a CR
file(WRITE "${WORK}/answers.txt" "${answers}")

execute_process(COMMAND ${EMULATOR} "${PARENT}" "${STATUS}" "${PROGRAM}" ${ARGUMENTS}
                WORKING_DIRECTORY "${WORK}"
                INPUT_FILE "${WORK}/answers.txt"
                OUTPUT_FILE "${WORK}/console.out"
                ERROR_FILE "${WORK}/console.err"
                RESULT_VARIABLE parent_result)

file(READ "${WORK}/console.err" error_text)
set(failures "")
if(NOT parent_result STREQUAL "0")
  string(APPEND failures "status_parent ended with ${parent_result}\n")
endif()
if(DEFINED ERROR)
  if(NOT error_text MATCHES "${ERROR}")
    string(APPEND failures "standard error does not match ${ERROR}\n")
  endif()
elseif(NOT error_text STREQUAL "")
  string(APPEND failures "standard error is not empty\n")
endif()

function(expect_same_bytes actual expected)
  if(NOT EXISTS "${actual}")
    set(failures "${failures}${actual} is missing\n" PARENT_SCOPE)
    return()
  endif()
  file(READ "${actual}" actual_bytes HEX)
  file(READ "${expected}" expected_bytes HEX)
  if(NOT actual_bytes STREQUAL expected_bytes)
    set(failures "${failures}${actual} differs from ${expected}\n" PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED OUT)
  expect_same_bytes("${WORK}/console.out" "${OUT}")
endif()
if(DEFINED REPORT)
  expect_same_bytes("${WORK}/${REPORT_NAME}" "${REPORT}")
endif()
if(DEFINED UNCHANGED)
  expect_same_bytes("${WORK}/${UNCHANGED}" "${INPUT}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}standard error was:\n${error_text}")
endif()
file(REMOVE_RECURSE "${WORK}")
