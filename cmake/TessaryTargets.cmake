# Shared helpers for every target of the project.

function(tessary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# tessary_add_test(NAME n SOURCES a.cpp… [LIBS …] [NEEDS x11 pulse secrets …] [TIMEOUT s])
# Builds a Qt Test executable and registers it with CTest. NEEDS become CTest
# labels; scripts/test starts the matching services (X server, sound server,
# secret service) only when a selected test asks for them.
function(tessary_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;NEEDS" ${ARGN})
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
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TESSARY_SOURCE_DIR=${PROJECT_SOURCE_DIR};TESSARY_BUILD_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM_PLUGIN_PATH=;LC_ALL=C.UTF-8")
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
