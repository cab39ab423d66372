# Draws the graph of the code's folders from their quoted #include lines and
# fails on a circle across folders, naming it with the include that makes
# each of its arrows; fails too on an include up the order of a layer's
# sub-folders (cmake/layers.cmake's ZORVATH_LAYER_<layer>_FOLDERS), and on
# a sub-folder that order does not name.
#
# The graph's folders: each layer of cmake/layers.cmake, except that a layer
# in sub-folders (host/) is one folder for each sub-folder (host/records,
# host/records/deep included) and one for its own top (host/version.h). The
# programs' mains are folders of their own: built into their programs, they
# use what host/ may (st4sim's main includes host/program/ while
# host/program/ includes st4sim/, and neither is a circle). An arrow leads
# from a .h or .cpp under one folder to another whose header it includes;
# includes of anything else (system headers, tests/...) are not drawn.
#
#   cmake [-DZORVATH_SOURCE_DIR=<tree>] -P cmake/check_folder_cycles.cmake
#
# The tree defaults to the one this script is in; the tables are always this
# script's own, so a test can check a tree of fixtures against them.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/check_support.cmake)
zorvath_source_tree()

set(wrong)
set(upward 0)  # includes up the order, and orders that are none

# The order of each layer's sub-folders is one: a sub-folder uses only those
# listed before it, so the order itself holds no circle.
foreach(layer ${ZORVATH_LAYERS})
  set(below)
  foreach(folder ${ZORVATH_LAYER_${layer}_FOLDERS})
    foreach(used ${ZORVATH_LAYER_${layer}_${folder}_USES})
      if(NOT used IN_LIST below)
        list(APPEND wrong "cmake/layers.cmake: ${layer}/${folder} uses ${layer}/${used}, which is not below it")
        math(EXPR upward "${upward} + 1")
      endif()
    endforeach()
    list(APPEND below ${folder})
  endforeach()
endforeach()

# `node` of a path relative to the tree (a source or an included header),
# empty for one outside the layers.
function(folder_of path out)
  set(node "")
  if(path MATCHES "^([A-Za-z0-9_]+)/(.*)$")
    set(layer ${CMAKE_MATCH_1})
    set(rest ${CMAKE_MATCH_2})
    if(layer IN_LIST ZORVATH_LAYERS)
      set(node ${layer})
      if(DEFINED ZORVATH_LAYER_${layer}_FOLDERS AND rest MATCHES "^([^/]+)/")
        set(node ${layer}/${CMAKE_MATCH_1})
      endif()
    endif()
  endif()
  set(${out} "${node}" PARENT_SCOPE)
endfunction()

# A name usable in a variable's name for each folder.
function(key_of node out)
  string(MAKE_C_IDENTIFIER "${node}" key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()

set(nodes)
set(unnamed)  # sub-folders the order does not name, each said once
set(checked 0)
foreach(layer ${ZORVATH_LAYERS})
  file(GLOB_RECURSE files RELATIVE ${ZORVATH_SOURCE_DIR}
       ${ZORVATH_SOURCE_DIR}/${layer}/*.h ${ZORVATH_SOURCE_DIR}/${layer}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    if(file IN_LIST program_sources)
      set(from ${file})
      set(ordered FALSE)  # a program's main may use every sub-folder
    else()
      folder_of(${file} from)
      set(ordered FALSE)
      if(from MATCHES "^([^/]+)/(.+)$")
        set(fromLayer ${CMAKE_MATCH_1})
        set(fromFolder ${CMAKE_MATCH_2})
        set(ordered TRUE)
        if(NOT fromFolder IN_LIST ZORVATH_LAYER_${fromLayer}_FOLDERS)
          set(ordered FALSE)
          if(NOT from IN_LIST unnamed)
            list(APPEND unnamed ${from})
            string(REPLACE ";" ", " listed "${ZORVATH_LAYER_${fromLayer}_FOLDERS}")
            list(APPEND wrong "${file}: ${from} is not in the order of ${fromLayer}'s sub-folders (${listed})")
            math(EXPR upward "${upward} + 1")
          endif()
        endif()
      elseif(DEFINED ZORVATH_LAYER_${from}_FOLDERS)
        set(fromLayer ${from})
        set(fromFolder "")  # the layer's own top
        set(ordered TRUE)
      endif()
    endif()
    if(NOT from IN_LIST nodes)
      list(APPEND nodes ${from})
    endif()
    key_of(${from} fromKey)

    file(READ ${ZORVATH_SOURCE_DIR}/${file} text)
    quoted_includes("${text}" includes)
    foreach(include IN LISTS includes)
      string(REGEX MATCH "^([0-9]+)\t([^\t]*)\t(.*)$" fields "${include}")
      set(line ${CMAKE_MATCH_1})
      set(header ${CMAKE_MATCH_2})
      set(directive "${CMAKE_MATCH_3}")

      folder_of(${header} to)
      if(NOT to OR to STREQUAL from)
        continue()
      endif()
      if(NOT to IN_LIST nodes)
        list(APPEND nodes ${to})
      endif()
      key_of(${to} toKey)
      if(NOT to IN_LIST arrows_${fromKey})
        list(APPEND arrows_${fromKey} ${to})
        set(why_${fromKey}_${toKey} "${file}:${line}: ${directive}")
      endif()

      # Up the order of the layer's sub-folders?
      if(ordered AND to MATCHES "^${fromLayer}/(.+)$")
        set(toFolder ${CMAKE_MATCH_1})
        if(fromFolder STREQUAL "")
          list(APPEND wrong "${file}:${line}: ${directive}: ${fromLayer}'s top may use none of its sub-folders")
          math(EXPR upward "${upward} + 1")
        elseif(NOT toFolder IN_LIST ZORVATH_LAYER_${fromLayer}_${fromFolder}_USES)
          if(ZORVATH_LAYER_${fromLayer}_${fromFolder}_USES)
            set(may)
            foreach(used ${ZORVATH_LAYER_${fromLayer}_${fromFolder}_USES})
              list(APPEND may ${fromLayer}/${used})
            endforeach()
            string(REPLACE ";" ", " may "${may}")
          else()
            set(may "only ${fromLayer}'s top")
          endif()
          list(APPEND wrong "${file}:${line}: ${directive}: ${from} may not use ${to} (${from} may use ${may})")
          math(EXPR upward "${upward} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Each circle, found as the shortest way from a folder back to itself
# (breadth first), said once from the first of its folders by name.
set(circles)
list(SORT nodes)
foreach(start ${nodes})
  key_of(${start} startKey)
  set(queue)
  set(seen)
  foreach(next ${arrows_${startKey}})
    key_of(${next} nextKey)
    set(path_${nextKey} "${start};${next}")
    list(APPEND queue ${next})
    list(APPEND seen ${next})
  endforeach()
  set(found "")
  while(queue AND NOT found)
    list(POP_FRONT queue node)
    key_of(${node} nodeKey)
    if(node STREQUAL start)
      set(found "${path_${nodeKey}}")
      break()
    endif()
    foreach(next ${arrows_${nodeKey}})
      if(NOT next IN_LIST seen)
        key_of(${next} nextKey)
        set(path_${nextKey} "${path_${nodeKey}};${next}")
        list(APPEND queue ${next})
        list(APPEND seen ${next})
      endif()
    endforeach()
  endwhile()
  foreach(node ${nodes})
    key_of(${node} nodeKey)
    unset(path_${nodeKey})
  endforeach()
  if(NOT found)
    continue()
  endif()
  # From its first folder by name, so that each circle is said once.
  list(REMOVE_AT found -1)
  set(first "")
  foreach(node ${found})
    if(first STREQUAL "" OR node STRLESS first)
      set(first ${node})
    endif()
  endforeach()
  list(FIND found ${first} at)
  list(SUBLIST found ${at} -1 tail)
  list(SUBLIST found 0 ${at} head)
  set(ring ${tail} ${head})
  string(REPLACE ";" " -> " name "${ring};${first}")
  if(name IN_LIST circles)
    continue()
  endif()
  list(APPEND circles "${name}")
  list(APPEND wrong "circle across folders: ${name}")
  list(APPEND ring ${first})
  list(LENGTH ring count)
  math(EXPR last "${count} - 2")
  foreach(i RANGE 0 ${last})
    math(EXPR j "${i} + 1")
    list(GET ring ${i} from)
    list(GET ring ${j} to)
    key_of(${from} fromKey)
    key_of(${to} toKey)
    list(APPEND wrong "  ${why_${fromKey}_${toKey}}")
  endforeach()
endforeach()

if(wrong)
  list(LENGTH circles count)
  refuse_lines("${wrong}" "${count} circle(s) across folders, ${upward} against the order of the sub-folders \
(cmake/layers.cmake)")
endif()
list(LENGTH nodes folders)
message(STATUS "${checked} files in ${folders} folders: no circle, every sub-folder in its order")
