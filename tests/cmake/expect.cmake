# What the checks' fixture tests ask of a check's output, kept in `out` by
# the test's own run of it.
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
