# What the build's checks share: the tree they read, the quoted includes of
# a file with their lines, and a library's symbol table as the compiler
# wrote it. Included by the scripts in this folder.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
set(ZORVATH_CHECKS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The tree a check reads: ZORVATH_SOURCE_DIR when given (a test's tree of
# fixtures, checked against this folder's tables), else the one these
# scripts are in; and the programs' mains in it, as `program_sources`.
macro(zorvath_source_tree)
  if(NOT ZORVATH_SOURCE_DIR)
    get_filename_component(ZORVATH_SOURCE_DIR ${ZORVATH_CHECKS_DIR}/.. ABSOLUTE)
  endif()
  set(program_sources)
  foreach(program ${ZORVATH_PROGRAMS})
    list(APPEND program_sources ${ZORVATH_PROGRAM_${program}_SOURCE})
  endforeach()
endmacro()

# Each match of `regex` in `text`, in order, into `out`: one entry
# "<line><TAB><group 2><TAB><the match without group 1, stripped>" each
# (brackets in it given as <>, semicolons as commas).
# Group 1 is what stands before the match proper ("^" or a line break, a
# character that must not be part of a name); `line` is where the match
# proper starts.
function(matches_by_line text regex out)
  set(found)
  set(rest "${text}")
  set(line 1)
  while(TRUE)
    string(REGEX MATCH "${regex}" match "${rest}")
    if(NOT match)
      break()
    endif()
    set(lead "${CMAKE_MATCH_1}")
    set(group "${CMAKE_MATCH_2}")
    string(FIND "${rest}" "${match}" at)
    string(LENGTH "${lead}" leadLength)
    string(LENGTH "${match}" matchLength)
    math(EXPR start "${at} + ${leadLength}")
    string(SUBSTRING "${rest}" 0 ${start} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks count)
    math(EXPR line "${line} + ${count}")
    string(SUBSTRING "${match}" ${leadLength} -1 proper)
    string(STRIP "${proper}" stripped)
    # Brackets and semicolons would cut or join the list's entries.
    string(REPLACE ";" "," stripped "${stripped}")
    string(REPLACE "[" "<" stripped "${stripped}")
    string(REPLACE "]" ">" stripped "${stripped}")
    list(APPEND found "${line}\t${group}\t${stripped}")
    string(REGEX MATCHALL "\n" breaks "${proper}")
    list(LENGTH breaks count)
    math(EXPR line "${line} + ${count}")
    math(EXPR end "${at} + ${matchLength}")
    string(SUBSTRING "${rest}" ${end} -1 rest)
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The quoted #include lines of `text`, in order, into `out`: one entry
# "<line><TAB><header><TAB><the directive as written>" each. An include in a
# comment does not start its line and is not one.
function(quoted_includes text out)
  matches_by_line("${text}" "(^|\n)[ \t]*#[ \t]*include[ \t]*\"([^\"\n]*)\"" found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The symbols of `library` as `objdump -t -C` lists them, into `out`: one
# entry "<object file><TAB><7 flag characters><TAB><section><TAB><name>"
# each, brackets ([abi:cxx11]) given as <> and semicolons as commas so that
# no name cuts or joins entries.
function(symbol_table objdump library out)
  execute_process(COMMAND ${objdump} -t -C ${library}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE table ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${objdump} could not read ${library}:\n${err}")
  endif()
  string(REPLACE "[" "<" table "${table}")
  string(REPLACE "]" ">" table "${table}")
  string(REPLACE ";" "," table "${table}")
  string(REPLACE "\n" ";" lines "${table}")
  set(found)
  set(object "${library}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ \t]+\\.o):[ \t]+file format")
      set(object "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[0-9a-f]+ (.......) ([^ \t]+)\t[0-9a-f]+ +(.*)$")  # value, flags, section, size, name
      list(APPEND found "${object}\t${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\t${CMAKE_MATCH_3}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Sets `object`, `flags`, `section` and `name` from one entry of
# symbol_table()'s list.
macro(symbol_fields symbol)
  string(REGEX MATCH "^([^\t]*)\t([^\t]*)\t([^\t]*)\t(.*)$" _fields "${symbol}")
  set(object "${CMAKE_MATCH_1}")
  set(flags "${CMAKE_MATCH_2}")
  set(section "${CMAKE_MATCH_3}")
  set(name "${CMAKE_MATCH_4}")
endmacro()

# Ends a check that found something: each of `lines` (a list) on a line of
# its own, as it is (FATAL_ERROR would re-wrap them), then `summary`.
function(refuse_lines lines summary)
  string(REPLACE ";" "\n" text "${lines}")
  message(NOTICE "${text}")
  message(FATAL_ERROR "${summary}")
endfunction()
