# The folders of a library include one another in one direction only: a
# folder that includes another one (`#include "history/…"`) is never
# included by it, directly or through others. Folders in a cycle cannot be
# read, tested or moved one without the others.
#
# tessary_check_folder_cycles(<root>) fails the configuration when the
# folders directly under <root> include one another in a cycle, naming each
# inclusion of the cycle and a file that makes it. The same check runs as a
# test (tests/core), so an include added after the configuration is caught
# by scripts/test:
#   cmake -DTESSARY_FOLDERS_ROOT=<root> -P cmake/TessaryFolderCycles.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(tessary_check_folder_cycles root)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(folders)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${root}/${entry})
      list(APPEND folders ${entry})
    endif()
  endforeach()

  # Which folders each one includes, and through which file first.
  foreach(folder ${folders})
    set(includes_${folder})
    file(GLOB_RECURSE sources ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
    list(SORT sources)
    foreach(source ${sources})
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" included "${line}")
        if(NOT included STREQUAL folder AND included IN_LIST folders AND NOT included IN_LIST includes_${folder})
          list(APPEND includes_${folder} ${included})
          file(RELATIVE_PATH via_${folder}_${included} ${root} ${source})
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Folders that include none of those left, or that none of those left
  # includes, are set aside, round after round: whatever is left then lies
  # on a cycle.
  set(left ${folders})
  set(progress TRUE)
  while(progress)
    set(progress FALSE)
    foreach(folder ${left})
      set(includes FALSE)
      set(included FALSE)
      foreach(other ${left})
        if(other IN_LIST includes_${folder})
          set(includes TRUE)
        endif()
        if(folder IN_LIST includes_${other})
          set(included TRUE)
        endif()
      endforeach()
      if(NOT includes OR NOT included)
        list(REMOVE_ITEM left ${folder})
        set(progress TRUE)
      endif()
    endforeach()
  endwhile()

  if(left)
    set(lines)
    foreach(folder ${left})
      foreach(included ${includes_${folder}})
        if(included IN_LIST left)
          string(APPEND lines "\n  ${folder}/ includes ${included}/ (${via_${folder}_${included}})")
        endif()
      endforeach()
    endforeach()
    message(FATAL_ERROR "The folders of ${root} include one another in a cycle:${lines}\n"
      "Give what they share a folder of its own, which both include.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TESSARY_FOLDERS_ROOT)
  tessary_check_folder_cycles(${TESSARY_FOLDERS_ROOT})
endif()
