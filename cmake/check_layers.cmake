# Fails when a file of a layer includes a header of a layer it may not use
# (cmake/layers.cmake says who may use whom), when a file of a layer that
# is the emulated machine includes a header of the operating system's or
# calls it (ZORVATH_NO_SYSTEM_LAYERS there), or when a header of a layer
# declares its code outside the layer's namespace. Looks at every .h and
# .cpp under each layer's folder, sub-folders included, and at each quoted
# #include "<folder>/..." whose folder is a layer; other includes (system
# headers, tests/...) are not its business. Each wrong-way include is named
# by file and line, with the two layers; a header without its namespace by
# the line of its first declaration.
#
#   cmake [-DZORVATH_SOURCE_DIR=<tree>] -P cmake/check_layers.cmake
#
# The tree defaults to the one this script is in; the table is always this
# script's own, so a test can check a tree of fixtures against it.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
zorvath_source_tree()

set(wrong)
set(checked 0)

# Appends to `wrong` a line for each match of `regex` in `text` (of `file`),
# named by its line, `what` saying what it is. The regex's group 1 is what
# stands before the match proper and group 2 is named.
function(find_system file text regex what)
  matches_by_line("${text}" "${regex}" found)
  foreach(match IN LISTS found)
    string(REGEX MATCH "^([0-9]+)\t([^\t]*)\t" fields "${match}")
    list(APPEND wrong "${file}:${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}: ${what}")
  endforeach()
  set(wrong "${wrong}" PARENT_SCOPE)
endfunction()

# A header's code without its comments and preprocessor lines, each line
# where it was (a block comment keeps its line breaks, a macro's
# continuation lines go with it): what the header declares, if anything.
function(declarations text out)
  set(code "")
  while(TRUE)
    string(FIND "${text}" "/*" open)
    if(open EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${open} before)
    string(SUBSTRING "${text}" ${open} -1 text)
    string(FIND "${text}" "*/" close)
    if(close EQUAL -1)
      set(close -1)
    else()
      math(EXPR close "${close} + 2")
    endif()
    string(SUBSTRING "${text}" 0 ${close} comment)
    string(REGEX REPLACE "[^\n]" "" breaks "${comment}")
    string(APPEND code "${before}${breaks}")
    if(close EQUAL -1)
      set(text "")
    else()
      string(SUBSTRING "${text}" ${close} -1 text)
    endif()
  endwhile()
  string(APPEND code "${text}")
  string(REGEX REPLACE "//[^\n]*" "" code "${code}")
  string(REGEX REPLACE "\\\\\n" "\n#" code "${code}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" code "${code}")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "|" system_headers "${ZORVATH_SYSTEM_HEADERS}")
string(REPLACE "." "\\." system_headers "${system_headers}")
string(REPLACE ";" "|" system_calls "${ZORVATH_SYSTEM_CALLS}")
string(REPLACE ";" "|" system_qualified "${ZORVATH_SYSTEM_CALLS_QUALIFIED}")
foreach(layer ${ZORVATH_LAYERS})
  file(GLOB_RECURSE files RELATIVE ${ZORVATH_SOURCE_DIR}
       ${ZORVATH_SOURCE_DIR}/${layer}/*.h ${ZORVATH_SOURCE_DIR}/${layer}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    set(owner ${layer})
    if(file IN_LIST program_sources)
      set(owner ${ZORVATH_PROGRAM_LAYER})
    endif()
    set(allowed ${owner} ${ZORVATH_LAYER_${owner}_USES})
    math(EXPR checked "${checked} + 1")
    file(READ ${ZORVATH_SOURCE_DIR}/${file} rest)
    # A header of a layer declares its code in the layer's namespace
    # (`namespace serial {`, `namespace host::telnet {`); one of macros
    # alone (a version number CMake reads too) declares nothing to put there.
    if(file MATCHES "\\.h$")
      declarations("${rest}" code)
      if(code MATCHES "[^ \t\n]" AND
         NOT code MATCHES "(^|[^A-Za-z0-9_:])namespace[ \t\n]+${layer}([ \t\n]*[{]|::[A-Za-z_])")
        string(REGEX MATCH "^[ \t\n]*[^ \t\n]" lead "${code}")
        string(REGEX MATCHALL "\n" breaks "${lead}")
        list(LENGTH breaks count)
        math(EXPR line "${count} + 1")
        string(CONCAT declared "${file}:${line}: a declaration outside namespace ${layer} "
                               "(the headers of ${layer} declare their code in namespace ${layer} or ${layer}::...)")
        list(APPEND wrong "${declared}")
      endif()
    endif()
    if(owner IN_LIST ZORVATH_NO_SYSTEM_LAYERS)
      set(why "${owner} is the emulated machine and reaches the real one only through interfaces")
      # Comments may name what the code does not do ("no poll() here").
      string(REGEX REPLACE "//[^\n]*" "" code "${rest}")
      find_system(${file} "${rest}"
                  "(^|\n)[ \t]*#[ \t]*include[ \t]*(<([A-Za-z0-9_]+/[^>\n]*|${system_headers})>)"
                  "a system header (${why})")
      find_system(${file} "${code}"
                  "(^|[^A-Za-z0-9_.>:])((std::|::)?(${system_calls}))[ \t]*\\("
                  "a system call (${why})")
      find_system(${file} "${code}"
                  "(^|[^A-Za-z0-9_.>:])((std::|::)(${system_qualified}))[ \t]*\\("
                  "a system call (${why})")
      find_system(${file} "${code}" "(^|[^A-Za-z0-9_])(stdin|stdout|stderr)[^A-Za-z0-9_]"
                  "a C stream of the real machine (${why})")
    endif()
    quoted_includes("${rest}" includes)
    foreach(include IN LISTS includes)
      string(REGEX MATCH "^([0-9]+)\t([A-Za-z0-9_]+)/[^\t]*\t(.*)$" fields "${include}")
      if(NOT fields)
        continue()  # a header beside the file, of no folder
      endif()
      set(line ${CMAKE_MATCH_1})
      set(used ${CMAKE_MATCH_2})
      set(directive "${CMAKE_MATCH_3}")
      if(used IN_LIST ZORVATH_LAYERS AND NOT used IN_LIST allowed)
        if(ZORVATH_LAYER_${owner}_USES)
          string(REPLACE ";" ", " may "${ZORVATH_LAYER_${owner}_USES}")
        else()
          set(may "nothing of the project")
        endif()
        list(APPEND wrong "${file}:${line}: ${directive}: ${owner} may not use ${used} (${owner} may use ${may})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  list(LENGTH wrong count)
  refuse_lines("${wrong}" "${count} include(s), call(s) or namespace(s) against the layers (cmake/layers.cmake)")
endif()
message(STATUS "${checked} files, every include downward, every header in its layer's namespace")
