# Shared helpers for every target of the project.

# Warnings are errors in the developers' and CI builds (scripts/setup turns
# this on); a package build, or anyone building with a newer compiler and
# their own flags, gets the warnings without failing on them.
option(TESSARY_WERROR "Treat compiler warnings as errors" OFF)

function(tessary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${TESSARY_WERROR}>:-Werror>)
endfunction()

# What each service a test may need is, for CTest's scheduler: tests that need
# the same shared service run one at a time (RESOURCE_LOCK), everything else
# runs in parallel (`ctest -j`). The display (Xvfb, and openbox on it) is one
# resource: hot keys, focus, the clipboard and the stacking order are the
# screen's, whoever draws. The sound server's virtual microphone is one
# resource. The secret service is shared by every test that stores a token.
set(TESSARY_SERVICE_LOCK_x11 display)
set(TESSARY_SERVICE_LOCK_wm display)
set(TESSARY_SERVICE_LOCK_pulse sound)
set(TESSARY_SERVICE_LOCK_secrets secrets)

# tessary_add_test(NAME n SOURCES a.cpp… [LIBS …] [NEEDS x11 wm pulse secrets …]
#                  [TIMEOUT s] [LOCKS name…])
# Builds a Qt Test executable and registers it with CTest. NEEDS become CTest
# labels; scripts/test starts the matching services (X server, window manager,
# sound server, secret service) only when a selected test asks for them, and
# each NEEDS takes the matching resource lock above. LOCKS adds locks of the
# test's own (for example two tests that use the same fixed port). Tests
# under tests/core/ run without any display and without a Qt platform: with
# tessary_check_no_gui, they prove the core needs none.
function(tessary_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;NEEDS;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tessary_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE TessaryTestSupport Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_NEEDS})
  if(NOT labels)
    set(labels plain)
  endif()
  set(locks ${T_LOCKS})
  foreach(need ${T_NEEDS})
    if(DEFINED TESSARY_SERVICE_LOCK_${need})
      list(APPEND locks ${TESSARY_SERVICE_LOCK_${need}})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES locks)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TESSARY_SOURCE_DIR=${PROJECT_SOURCE_DIR};TESSARY_BUILD_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM_PLUGIN_PATH=;LC_ALL=C.UTF-8")
  if(locks)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
  # Only the tests that ask for the display see it, so one that draws without
  # saying so cannot disturb the display tests running beside it: the others
  # get Qt's offscreen platform, as when they run alone.
  cmake_path(IS_PREFIX TESSARY_CORE_TESTS_DIR "${CMAKE_CURRENT_SOURCE_DIR}" under_core)
  if(under_core)
    set_property(GLOBAL APPEND PROPERTY TESSARY_CORE_TESTS ${T_NAME})
    set(platform "QT_QPA_PLATFORM=unset:")
  else()
    set(platform "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(NOT "x11" IN_LIST T_NEEDS AND NOT "wm" IN_LIST T_NEEDS)
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;${platform}")
  endif()
endfunction()
set(TESSARY_CORE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests/core)

# Fails the configuration when `target` reaches Qt Gui (or any Qt module that
# needs a display) through what it links, directly or not: the core and its
# tests must build and run on a machine without a display.
function(tessary_check_no_gui target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt6::(Gui|Widgets|Quick|Qml|Multimedia|OpenGL)")
      message(FATAL_ERROR "${target} reaches ${current}; the core and its tests must not need Qt Gui")
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:Qt6::Foo> and similar wrappers name a target all the same.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^[A-Za-z0-9_]+::[A-Za-z0-9_]+$" OR TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
endfunction()

# Sets `out` to every executable defined in `folder` and the folders under it.
function(tessary_targets_under folder out)
  set(found "")
  set(pending ${folder})
  while(pending)
    list(POP_FRONT pending current)
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND found ${target})
      endif()
    endforeach()
    get_property(children DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Adds every direct sub-folder of the current source folder that has a CMakeLists.txt.
macro(tessary_add_subfolders)
  file(GLOB _tessary_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tessary_children)
  foreach(_child ${_tessary_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
