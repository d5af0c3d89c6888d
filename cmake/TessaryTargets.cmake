# Shared helpers for every target of the project.

# Warnings are errors in the developers' and CI builds (scripts/setup turns
# this on); a package build, or anyone building with a newer compiler and
# their own flags, gets the warnings without failing on them.
option(TESSARY_WERROR "Treat compiler warnings as errors" OFF)

# In a unity build GCC sees every source but the first as a header, and warns
# of each coroutine whose frame holds a type private to its source
# (-Wsubobject-linkage): true of a header, not of a source, so it is off there.
function(tessary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${TESSARY_WERROR}>:-Werror>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
endfunction()

# What each service a test may need is, for CTest's scheduler: tests that need
# the same shared service run one at a time (RESOURCE_LOCK), everything else
# runs in parallel (`ctest -j`). A display (Xvfb, and openbox on it) is held
# by one test at a time: hot keys, focus, the clipboard and the stacking order
# are the screen's, whoever draws. scripts/test starts several and lists them
# as the CTest resource "display"; each test that needs one holds one
# (RESOURCE_GROUPS) and runs on it (scripts/lib/on-display). The sound
# server's virtual microphone is one resource. The secret service is shared by
# every test that stores a token.
set(TESSARY_SERVICE_LOCK_pulse sound)
set(TESSARY_SERVICE_LOCK_secrets secrets)

# tessary_add_test(NAME n SOURCES a.cpp… [LIBS …] [NEEDS x11 wm pulse secrets …]
#                  [TIMEOUT s] [LOCKS name…] [COST s] [WAITING])
# Builds a Qt Test executable and registers it with CTest. NEEDS become CTest
# labels; scripts/test starts the matching services (X server, window manager,
# sound server, secret service) only when a selected test asks for them, and
# each NEEDS takes the matching resource lock above. LOCKS adds locks of the
# test's own (for example two tests that use the same fixed port). COST is
# about how many seconds the test runs on CI's two cores, given for the tests
# that take more than a few: `ctest -j` starts the costliest first, so a long
# test does not begin last and run alone (after one run, CTest's own record of
# the times takes over). WAITING marks a test that spends most of its time
# waiting (on a time-out, a sound played in real time, another program: less
# than a third of its time on a core), which takes one of ctest's two slots a
# core instead of both. Tests under tests/core/ run without any display and
# without a Qt platform: with tessary_check_no_gui, they prove the core needs
# none.
function(tessary_add_test)
  cmake_parse_arguments(T "WAITING" "NAME;TIMEOUT;COST" "SOURCES;LIBS;NEEDS;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES TESSARY_TEST ON)
  tessary_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE TessaryTestSupport Qt6::Test ${T_LIBS})
  if("x11" IN_LIST T_NEEDS OR "wm" IN_LIST T_NEEDS)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/on-display $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_GROUPS display:1)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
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
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  if(locks)
    # The tests that share a service run one after the other: among tests
    # of equal cost they go first, so their chain does not end the run.
    math(EXPR T_COST "${T_COST} + 1")
  endif()
  if(T_COST)
    set_tests_properties(${T_NAME} PROPERTIES COST ${T_COST})
  endif()
  # scripts/test gives ctest two slots a core: a test takes both slots of a
  # core (PROCESSORS 2), but a waiting one takes one, so two such tests run in
  # the place of one that computes.
  if(T_WAITING)
    set_tests_properties(${T_NAME} PROPERTIES PROCESSORS 1)
  else()
    set_tests_properties(${T_NAME} PROPERTIES PROCESSORS 2)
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

# Sets `out` to every target `target` links, directly or not (imported ones
# included, by name).
function(tessary_link_closure target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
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
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configuration when `target` reaches Qt Gui (or any Qt module that
# needs a display) through what it links, directly or not: the core and its
# tests must build and run on a machine without a display.
function(tessary_check_no_gui target)
  tessary_link_closure(${target} closure)
  foreach(link ${closure})
    if(link MATCHES "^Qt6::(Gui|Widgets|Quick|Qml|Multimedia|OpenGL)$")
      message(FATAL_ERROR "${target} reaches ${link}; the core and its tests must not need Qt Gui")
    endif()
  endforeach()
endfunction()

# mold, when installed, links instead of the default linker: the test
# executables carry debug information, and mold links each of them several
# times faster (GCC 12 can ask for it; the result is the same program).
find_program(TESSARY_MOLD mold)
option(TESSARY_MOLD_LINKER "Link with mold when it is installed" ON)
if(TESSARY_MOLD_LINKER AND TESSARY_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  add_link_options(-fuse-ld=mold)
endif()

# Precompiled headers: the most used headers of the Qt modules (and the large
# header-only libraries) a target links are parsed once instead of once per
# source file. The time of a test's source goes mostly into parsing them (its
# own code is not optimised), so the tests that link the same Qt modules
# share one precompiled header, made by one of them (TESSARY_PCH_TESTS,
# on): measured on a fresh build of the tests on two cores, it saves about a
# third of the time and of the processor time (README.md, Build options). The product's libraries do not use them by default (TESSARY_PCH):
# their sources are fewer and optimised, and measured on a fresh build, making
# one large precompiled file per library and loading it cost more than it
# saved.
# moc's compilation files never load one (a few lines each, they would pay
# for loading it and gain nothing).
option(TESSARY_PCH "Precompile the common headers of each library of the product" OFF)
option(TESSARY_PCH_TESTS "Precompile the common headers once for the tests" ON)
set(TESSARY_PCH_Qt6::Core <QObject> <QString> <QByteArray> <QList> <QHash> <QMap> <QVariant> <QPointer>
  <QJsonDocument> <QJsonObject> <QJsonArray> <QFile> <QDir> <QFileInfo> <QTimer> <QProcess> <QUrl>
  <QDateTime> <QTemporaryDir> <QCoreApplication> <memory> <optional> <functional> <vector>)
set(TESSARY_PCH_QCoro6::Core <QCoroTask>)
set(TESSARY_PCH_Qt6::Network <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(TESSARY_PCH_Qt6::Gui <QGuiApplication> <QImage> <QColor> <QFont> <QWindow>)
set(TESSARY_PCH_Qt6::Widgets <QApplication>)
set(TESSARY_PCH_Qt6::Qml <QQmlEngine>)
set(TESSARY_PCH_Qt6::Quick <QQuickWindow> <QQuickItem>)
set(TESSARY_PCH_Qt6::Test <QTest> <QSignalSpy>)
set(TESSARY_PCH_PkgConfig::HTTPLIB <httplib.h>)
set(TESSARY_PCH_nlohmann_json::nlohmann_json <nlohmann/json.hpp>)

# Gives the C++ targets defined under `folder` their precompiled headers.
function(tessary_precompile_headers folder)
  tessary_targets_under(${folder} targets ALL)
  set(test_keys "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(test ${target} TESSARY_TEST)
    if((test AND NOT TESSARY_PCH_TESTS) OR (NOT test AND NOT TESSARY_PCH))
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count EQUAL 0 OR (NOT test AND count LESS 3))
      continue() # its own precompiled header would cost more than it saves
    endif()
    tessary_link_closure(${target} closure)
    set(headers "")
    set(key "")
    foreach(link ${closure})
      if(DEFINED TESSARY_PCH_${link})
        list(APPEND headers ${TESSARY_PCH_${link}})
        list(APPEND key ${link})
      endif()
    endforeach()
    if(NOT headers)
      continue()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    if(test)
      # GCC uses a precompiled header only where every macro it read is
      # defined as when it was made: the Qt modules a test links define
      # QT_<MODULE>_LIB, which Qt Test's headers read, so the tests that link
      # the same modules share one. Qt Test also reads the test's folders
      # (QT_TESTCASE_BUILDDIR, QT_TESTCASE_SOURCEDIR): every test gets the
      # same build folder and no source folder. QFINDTESTDATA still finds a
      # test's data beside its source, through the source's own path
      # (__FILE__, absolute here). A mismatch is an error (-Winvalid-pch,
      # warnings are errors), never a silent slow build.
      set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ${PROJECT_BINARY_DIR}/tests)
      target_compile_options(${target} PRIVATE -UQT_TESTCASE_SOURCEDIR)
      list(SORT key)
      string(MD5 key "${key}")
      set_property(GLOBAL APPEND PROPERTY TESSARY_PCH_TESTS_${key} ${target})
      set_property(GLOBAL PROPERTY TESSARY_PCH_HEADERS_${key} ${headers})
      list(APPEND test_keys ${key})
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
  list(REMOVE_DUPLICATES test_keys)
  foreach(key ${test_keys})
    get_property(tests GLOBAL PROPERTY TESSARY_PCH_TESTS_${key})
    list(LENGTH tests count)
    if(count LESS 2)
      continue() # alone, its own precompiled header would cost more than it saves
    endif()
    get_property(headers GLOBAL PROPERTY TESSARY_PCH_HEADERS_${key})
    # It is made by a test without definitions of its own: GCC refuses a
    # precompiled header where a macro defined when it was made is not.
    set(owner "")
    foreach(test ${tests})
      get_target_property(definitions ${test} COMPILE_DEFINITIONS)
      if(NOT definitions)
        set(owner ${test})
        break()
      endif()
    endforeach()
    if(NOT owner)
      continue()
    endif()
    list(REMOVE_ITEM tests ${owner})
    target_precompile_headers(${owner} PRIVATE ${headers})
    foreach(test ${tests})
      target_precompile_headers(${test} REUSE_FROM ${owner})
    endforeach()
  endforeach()
endfunction()

# Sets `out` to every executable defined in `folder` and the folders under it
# (every target, with ALL).
function(tessary_targets_under folder out)
  set(kinds EXECUTABLE)
  if(ARGV2 STREQUAL "ALL")
    set(kinds EXECUTABLE STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY INTERFACE_LIBRARY UTILITY)
  endif()
  set(found "")
  set(pending ${folder})
  while(pending)
    list(POP_FRONT pending current)
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type IN_LIST kinds)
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
