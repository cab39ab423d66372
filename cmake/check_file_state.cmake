# Fails when a layer's library holds state of its own: an object the
# compiler put where a program may write it (.data, .bss and their
# thread-local kin; not .rodata nor .data.rel.ro, where constants and
# tables of pointers to constants go). That is every file-scope or
# namespace-scope variable that is not a constant, a class's static data
# member, and a function's static local, whatever the source looks like;
# also a constant that needs a constructor at run time (a const
# std::string): make that constexpr, or build it where it is used.
# What the compiler and the libraries add of their own (the personality
# routine's reference, the sanitizers' and coverage's counters, the
# standard library's inline variables) is left out. Each one found is named
# with the object file it is in.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<libzorvath_console.a> [-DLAYER=console] -P cmake/check_file_state.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT OBJDUMP OR NOT LIBRARY)
  message(FATAL_ERROR "give -DOBJDUMP=... and -DLIBRARY=...")
endif()
if(NOT LAYER)
  set(LAYER "the library")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
symbol_table(${OBJDUMP} ${LIBRARY} symbols)

set(found)
set(functions 0)
foreach(symbol IN LISTS symbols)
  symbol_fields("${symbol}")
  if(flags MATCHES "F")
    math(EXPR functions "${functions} + 1")
    continue()
  endif()
  # Objects; thread-local ones carry no "O" in objdump's flags.
  if(NOT flags MATCHES "O" AND (flags MATCHES "[dfF]" OR NOT section MATCHES "^\\.t(data|bss)"))
    continue()
  endif()
  if(NOT section MATCHES "^\\.(data|bss|tdata|tbss)(\\..*)?$" OR section MATCHES "^\\.data\\.rel\\.ro")
    continue()
  endif()
  string(REGEX REPLACE "^\\.(hidden|protected|internal) " "" name "${name}")
  if(name MATCHES "^(\\.|DW\\.ref\\.|__unnamed_|__asan|__odr_asan|__ubsan|__sancov|__gcov|__llvm_|__profc|__profd|std::|__gnu_cxx::|guard variable for std::)")
    continue()
  endif()
  list(APPEND found "  ${object}: ${name} (${section})")
endforeach()

if(functions EQUAL 0)
  # An archive of LTO objects, or none at all: nothing here says where the
  # compiler will put anything.
  message(FATAL_ERROR "no code found in ${LIBRARY}: cannot tell where its variables are")
endif()
if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n" report "${found}")
  message(FATAL_ERROR "state of its own in ${LAYER} (a variable a program may write, outside any object "
                      "that is handed in):\n${report}")
endif()
message(STATUS "no writable variable in ${LAYER}")
