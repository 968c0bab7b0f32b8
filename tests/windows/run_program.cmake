# One whole run of a Windows program under the emulator, through
# status_parent (which checks the full exit status and the temporary folder),
# compared byte for byte with expected files.
#
#   -DEMULATOR=<wine or empty> -DPARENT=<status_parent.exe> -DPROGRAM=<.exe>
#   -DWORK=<folder, made anew> -DANSWERS=<dialog lines, separated by |; \r for a CR>
#   -DSTATUS=<expected status, hexadecimal> [-DARGUMENTS=<of the program>]
#   [-DINPUT=<file copied in>|mirel-worked-example|dew-worked-example -DINPUT_NAME=<its name there>]
#   [-DREPORT=<expected report file> -DREPORT_NAME=<its name there>]
#   [-DOUT=<expected console output file>] [-DERROR=<regular expression of standard error, else empty>]
#   [-DUNCHANGED=<name of a file that must keep its bytes>]

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

if(INPUT STREQUAL "mirel-worked-example" OR INPUT STREQUAL "dew-worked-example")
  # 30 years from 1961 with the values the worked examples take.
  set(series "")
  foreach(day RANGE 1 10957)
    math(EXPR every_900 "${day} % 900")
    math(EXPR which_900 "${day} / 900")
    if(INPUT STREQUAL "mirel-worked-example")
      if(every_900 EQUAL 0 AND which_900 LESS_EQUAL 12)
        string(APPEND series "-999 10 50\n")
      elseif(day EQUAL 1001 OR day EQUAL 5001 OR day EQUAL 9001)
        string(APPEND series "20 100.0 50\n")
      else()
        string(APPEND series "20 10 50\n")
      endif()
    elseif(every_900 EQUAL 0 AND which_900 LESS_EQUAL 12)
      string(APPEND series "999 70\n")
    else()
      string(APPEND series "15 70\n")
    endif()
  endforeach()
  file(WRITE "${WORK}/${INPUT_NAME}" "${series}")
elseif(INPUT)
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
