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
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
symbol_table(${OBJDUMP} ${LIBRARY} symbols)

set(found)
set(defined 0)
foreach(symbol IN LISTS symbols)
  symbol_fields("${symbol}")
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
