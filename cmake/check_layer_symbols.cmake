# Fails when a layer's library defines a name outside the layer's own
# namespace: a function, variable or class member with external linkage
# whose name does not start with "<layer>::". A header that opens the
# namespace for only part of what it declares passes the include check;
# the compiler's symbol table does not let that through. What comes with
# the layer's own classes (their vtables, typeinfo, thunks, guard
# variables) counts as theirs; weak definitions (templates instantiated
# from other libraries' headers, inline functions) and local symbols are
# not the layer's own names and are left out. Each name found is given
# with the object file that defines it.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<libzorvath_console.a> -DLAYER=console -P cmake/check_layer_symbols.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT OBJDUMP OR NOT LIBRARY OR NOT LAYER)
  message(FATAL_ERROR "give -DOBJDUMP=... -DLIBRARY=... and -DLAYER=...")
endif()
execute_process(COMMAND ${OBJDUMP} -t -C ${LIBRARY}
                RESULT_VARIABLE rc OUTPUT_VARIABLE table ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}:\n${err}")
endif()
# One list entry a line; brackets ([abi:cxx11]) and semicolons would
# otherwise cut or join entries.
string(REPLACE "[" "<" table "${table}")
string(REPLACE "]" ">" table "${table}")
string(REPLACE ";" "," table "${table}")
string(REPLACE "\n" ";" lines "${table}")

set(found)
set(defined 0)
set(object "${LIBRARY}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ \t]+\\.o):[ \t]+file format")
    set(object "${CMAKE_MATCH_1}")
    continue()
  endif()
  # value, 7 flag characters, section, size, name
  if(NOT line MATCHES "^[0-9a-f]+ (.......) ([^ \t]+)\t[0-9a-f]+ +(.*)$")
    continue()
  endif()
  set(flags "${CMAKE_MATCH_1}")
  set(section "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  # Global and strong ("g", not "w" nor the unique "u"), and defined here.
  if(NOT flags MATCHES "^g" OR section STREQUAL "*UND*" OR section STREQUAL "*ABS*")
    continue()
  endif()
  string(REGEX REPLACE "^\\.(hidden|protected|internal) " "" name "${name}")
  math(EXPR defined "${defined} + 1")
  # A function's return type comes first in some demangled names (a
  # template's): the name proper is what follows the last blank before
  # the parameter list.
  string(REGEX REPLACE "\\(.*$" "" head "${name}")
  string(REGEX REPLACE "^.* " "" head "${head}")
  set(kin "^((vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable|TLS init function|TLS wrapper function) for |(non-)?virtual thunk to )")
  if(head MATCHES "^${LAYER}::" OR name MATCHES "^${LAYER}::" OR name MATCHES "${kin}${LAYER}::")
    continue()
  endif()
  if(name MATCHES "^(DW\\.ref\\.|_+(asan|odr_asan|ubsan|tsan|sancov|gcov|llvm_|profc|profd))")
    continue()
  endif()
  list(APPEND found "  ${object}: ${name}")
endforeach()

if(defined EQUAL 0)
  message(FATAL_ERROR "no name defined in ${LIBRARY}: nothing to tell")
endif()
if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n" report "${found}")
  message(FATAL_ERROR "names outside namespace ${LAYER} in ${LAYER}/'s library:\n${report}")
endif()
message(STATUS "every name ${LAYER}/ defines is in namespace ${LAYER}")
