# Fails when one file name (its extension aside) stands in two layers' folders (host/ with its
# sub-folders counting as one): a seam's header in one layer and the file
# of another layer that fills it have names of their own, so that a name
# says where its code lives.
#
#   cmake [-DZORVATH_SOURCE_DIR=<tree>] -P check_file_names.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
zorvath_source_tree()

set(problems)
set(seen_names)
foreach(layer ${ZORVATH_LAYERS})
  file(GLOB_RECURSE files RELATIVE ${ZORVATH_SOURCE_DIR} ${ZORVATH_SOURCE_DIR}/${layer}/*.h
       ${ZORVATH_SOURCE_DIR}/${layer}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    # The programs' mains are one file each, named for the program.
    if(file IN_LIST program_sources)
      continue()
    endif()
    # By the name without its extension: a header and the source that
    # fills it are one module.
    get_filename_component(name ${file} NAME_WE)
    string(MAKE_C_IDENTIFIER "${name}" key)
    if(DEFINED where_${key} AND NOT where_${key}_layer STREQUAL layer)
      list(APPEND problems "${file}: ${name} stands in ${where_${key}} too")
    elseif(NOT DEFINED where_${key})
      set(where_${key} ${file})
      set(where_${key}_layer ${layer})
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  refuse_lines("${problems}" "${count} file name(s) in two layers")
endif()
