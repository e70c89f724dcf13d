# The test of check_include_order.cmake: on a small tree of two units, low/ and high/ (which
# uses low), an include down passes, and an include up, or of a test's support from a file
# that is no test, fails naming it. Run as cmake -DWORK=<scratch directory> -P <this file>.
cmake_minimum_required(VERSION 3.25)
set(checker ${CMAKE_CURRENT_LIST_DIR}/check_include_order.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/low ${WORK}/high ${WORK}/testing)

# Writes the tree's files and the rules, runs the checker, and checks what it said.
function(expect what files_and_texts expected_status expected_output)
  set(files)
  while(files_and_texts)
    list(POP_FRONT files_and_texts file text)
    file(WRITE ${WORK}/${file} "${text}\n")
    list(APPEND files ${file})
  endwhile()
  file(WRITE ${WORK}/rules.cmake
       "set(KELVOR_SOURCE_DIR \"${WORK}\")\nset(KELVOR_UNITS low high testing)\n"
       "set(KELVOR_UNIT_PREFIX_low low/)\nset(KELVOR_UNIT_USES_low)\n"
       "set(KELVOR_UNIT_PREFIX_high high/)\nset(KELVOR_UNIT_USES_high low)\n"
       "set(KELVOR_UNIT_PREFIX_testing testing/)\nset(KELVOR_UNIT_USES_testing low high)\n"
       "set(KELVOR_FILES ${files})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${WORK}/rules.cmake -P ${checker}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if((expected_status EQUAL 0) AND NOT (status EQUAL 0))
    message(FATAL_ERROR "${what}: refused: ${output}")
  endif()
  if(NOT (expected_status EQUAL 0) AND (status EQUAL 0))
    message(FATAL_ERROR "${what}: passed")
  endif()
  string(FIND "${output}" "${expected_output}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: said \"${output}\", not \"${expected_output}\"")
  endif()
endfunction()

expect("includes down and within a unit"
       "low/a.h;#include \"low/b.h\";low/b.h;#include <string>;high/c.cc;#include \"low/a.h\"\n#include \"high/c.h\";high/c.h;#include \"kelvor_version.h\""
       0 "")
expect("an include up"
       "low/a.h;#include \"low/b.h\";low/b.h;  #  include \"high/c.h\" // why;high/c.h;"
       1 "low/b.h includes high/c.h, of high: low uses no other unit")
expect("the test support from a file that is no test"
       "high/c.cc;#include \"testing/t.h\";high/c_test.cc;#include \"testing/t.h\";testing/t.h;#include \"high/c.h\""
       1 "high/c.cc includes testing/t.h, of testing: high uses only low")
expect("the test support from a test"
       "high/c_test.cc;#include \"testing/t.h\";testing/t.h;#include \"high/c.h\""
       0 "")
