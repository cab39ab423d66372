# What the checks' fixture tests share: a run of the check on their own
# fixtures, its output kept in `out`, and what they ask of that output.

# A fixture file of a tree, `path` relative to `tree`.
function(fixture path text)
  file(WRITE ${tree}/${path} "${text}")
endfunction()

# Compiles `sources` (fixtures named without .cpp, in `tree`) with CXX into
# the archive `name` there, as the build makes a layer's library:
# position-independent, as the programs are.
function(fixture_library name)
  set(objects)
  foreach(source ${ARGN})
    execute_process(COMMAND ${CXX} -std=c++20 -O2 -fPIE -c ${tree}/${source}.cpp -o ${tree}/${source}.o
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the fixture ${source}.cpp did not compile:\n${err}")
    endif()
    list(APPEND objects ${tree}/${source}.o)
  endforeach()
  file(REMOVE ${tree}/${name})
  execute_process(COMMAND ${CMAKE_AR} qc ${tree}/${name} ${objects} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make ${name}")
  endif()
endfunction()

# Runs CHECKER with the -D settings given after `expect_pass`, keeps what
# it said in `out`, and fails when it refused what it should pass or passed
# what it should refuse. A macro, so that `out` is the caller's.
macro(run_check expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${CHECKER}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(out "${_out}${_err}")
  if(${expect_pass} AND NOT _rc EQUAL 0)
    message(FATAL_ERROR "the check refused what it should pass:\n${out}")
  elseif(NOT ${expect_pass} AND _rc EQUAL 0)
    message(FATAL_ERROR "the check passed what it should refuse:\n${out}")
  endif()
endmacro()

function(expect_in text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in the check's output:\n${out}")
  endif()
endfunction()
function(expect_not_in text)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "did not expect \"${text}\" in the check's output:\n${out}")
  endif()
endfunction()
