# Fails when a sealed layer's library (ZORVATH_SEALED_LAYERS in
# cmake/layers.cmake) uses a name of the real machine's: every symbol the
# library uses and does not define must be
#  - the project's own (a name in a layer's namespace, its vtable or
#    typeinfo): LayerIncludes says which layers may be used;
#  - the C++ language's support: operator new and delete, the exceptions'
#    and the run-time type information's, std::'s but for what reaches the
#    machine (its clocks' now, threads, sleeps, files, the standard streams,
#    the file system, the random device);
#  - a C function of ZORVATH_PURE_CALLS or of the layer's own
#    ZORVATH_LAYER_<layer>_CALLS.
# Read from the compiler's symbol table, so that a call made through a
# macro, an inline function or a template is seen as well as one written
# out. Each name refused is given with the object file that uses it.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<libzorvath_serial.a> -DLAYER=serial -P cmake/check_system_calls.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT OBJDUMP OR NOT LIBRARY OR NOT LAYER)
  message(FATAL_ERROR "give -DOBJDUMP=... -DLIBRARY=... and -DLAYER=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
symbol_table(${OBJDUMP} ${LIBRARY} symbols)

string(REPLACE ";" "|" layers "${ZORVATH_LAYERS}")
string(REPLACE ";" "|" pure "${ZORVATH_PURE_CALLS}")
string(REPLACE ";" "|" own "${ZORVATH_LAYER_${LAYER}_CALLS}")
# What std:: has that reaches the machine, after its inline namespaces
# (std::__cxx11::, std::chrono::_V2::) are taken out of the name.
set(machine_std
    "std::chrono::(system_clock|steady_clock|high_resolution_clock)::now"
    "std::(thread|this_thread|filesystem|random_device|__basic_file)"
    "std::basic_(i|o)?fstream" "std::basic_filebuf"
    "std::w?(cout|cerr|cin|clog)" "std::ios_base::Init"
    "std::(getenv|system|time|clock|rename|remove|tmpfile|tmpnam)[(]")

set(found)
set(used 0)
foreach(symbol IN LISTS symbols)
  symbol_fields("${symbol}")
  if(NOT section STREQUAL "*UND*")
    continue()
  endif()
  math(EXPR used "${used} + 1")
  # What comes with a name (its vtable, typeinfo, thunks) is the name's.
  string(REGEX REPLACE "^(vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable) for " "" bare "${name}")
  string(REGEX REPLACE "^(non-)?virtual thunk to " "" bare "${bare}")
  string(REGEX REPLACE "std::__cxx11::" "std::" bare "${bare}")
  string(REGEX REPLACE "std::chrono::_V2::" "std::chrono::" bare "${bare}")
  set(machine FALSE)
  foreach(pattern IN LISTS machine_std)
    if(bare MATCHES "^${pattern}")
      set(machine TRUE)
    endif()
  endforeach()
  if(machine)
    list(APPEND found "  ${object}: ${name}")
    continue()
  endif()
  # The project's and the language's.
  if(bare MATCHES "^(${layers})::" OR bare MATCHES "^(std|__gnu_cxx|__cxxabiv1)::" OR
     bare MATCHES "^operator (new|delete)" OR
     bare MATCHES "^(bool|char|signed char|unsigned char|short|unsigned short|int|unsigned int|long|unsigned long)([*]| const[*])*$" OR
     bare MATCHES "^(long long|unsigned long long|float|double|long double|void|wchar_t|char8_t|char16_t|char32_t)([*]| const[*])*$" OR
     bare MATCHES "^(__cxa_[a-z_]+|__gxx_personality_v0|_Unwind_[A-Za-z_]+|__stack_chk_fail|__dso_handle)$" OR
     bare MATCHES "^(_GLOBAL_OFFSET_TABLE_|__libc_single_threaded|__tls_get_addr|__pthread_key_create|__gmon_start__)$")
    continue()
  endif()
  # What a sanitizer's or coverage build adds to every function: the checks'
  # own run-time, not a call the code makes.
  if(bare MATCHES "^__(asan|ubsan|tsan|lsan|msan|sanitizer|sancov|gcov|llvm_gcov)_" OR
     bare MATCHES "^__sanitizer_cov_")
    continue()
  endif()
  # A C name: itself behind fortify's and glibc's prefixes and suffixes.
  string(REGEX REPLACE "^__isoc(99|23)_" "" plain "${name}")
  string(REGEX REPLACE "^__(.*)_chk$" "\\1" plain "${plain}")
  string(REGEX REPLACE "@.*$" "" plain "${plain}")
  if(plain MATCHES "^(${pure})[fl]?$")
    continue()
  endif()
  if(own AND plain MATCHES "^(${own})$")
    continue()
  endif()
  list(APPEND found "  ${object}: ${name}")
endforeach()

if(used EQUAL 0 AND NOT symbols)
  message(FATAL_ERROR "no symbol in ${LIBRARY}: nothing to tell")
endif()
if(found)
  list(REMOVE_DUPLICATES found)
  list(LENGTH found count)
  refuse_lines("${found}" "${count} name(s) of the real machine's in ${LAYER}/'s library, which only host/ may \
reach (cmake/layers.cmake, ZORVATH_SEALED_LAYERS)")
endif()
message(STATUS "${LAYER}/ uses no name of the real machine's (${used} names used from outside its library)")
