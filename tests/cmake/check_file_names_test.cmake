# The file-name check on a small tree of its own: a name in two layers is
# refused, naming both files; the same name twice in one layer (host/'s
# sub-folders) and the programs' mains pass.
#
#   cmake -DCHECKER=<source>/cmake/check_file_names.cmake -DWORK_DIR=<folder> -P check_file_names_test.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECKER OR NOT WORK_DIR)
  message(FATAL_ERROR "give -DCHECKER=... and -DWORK_DIR=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
set(tree ${WORK_DIR}/file_name_fixture)
file(REMOVE_RECURSE ${tree})

macro(check expect_pass)
  run_check(${expect_pass} -DZORVATH_SOURCE_DIR=${tree})
endmacro()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

fixture(console/field_view.h "#pragma once\n")
fixture(host/terminal/terminal_field_view.cpp "\n")
fixture(host/records/log.cpp "\n")
fixture(host/records/log.h "#pragma once\n")
fixture(host/process/log.cpp "\n")
foreach(program ${ZORVATH_PROGRAMS})
  fixture(${ZORVATH_PROGRAM_${program}_SOURCE} "\n")
endforeach()
check(TRUE)

fixture(host/terminal/field_view.cpp "\n")
fixture(pc/console.h "#pragma once\n")
fixture(console/console.h "#pragma once\n")
check(FALSE)
expect_in("host/terminal/field_view.cpp: field_view stands in console/field_view.h too")
expect_in("console/console.h: console stands in pc/console.h too")
expect_in("2 file name(s) in two layers")
expect_not_in("log.cpp")

file(REMOVE ${tree}/host/terminal/field_view.cpp ${tree}/pc/console.h)
check(TRUE)
